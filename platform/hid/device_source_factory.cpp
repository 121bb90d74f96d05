/*
 * Picks the HID backend: with the variable set, a sim socket source over a directory that passes
 * check_sim_directory, each failure prefixed with the variable's name; unset, the hidraw source.
 */
#include "platform/hid/device_source_factory.h"

#include <cstdlib>
#include <string>

#include "platform/hid/hidraw_source.h"
#include "platform/hid/sim_directory.h"
#include "platform/hid/sim_socket_source.h"

namespace valmon::hid {

Result<std::unique_ptr<DeviceSource>> make_device_source() {
    return make_device_source(std::getenv(kSimDirectoryVariable));
}

Result<std::unique_ptr<DeviceSource>> make_device_source(const char* sim_directory) {
    using Outcome = Result<std::unique_ptr<DeviceSource>>;
    // A set variable selects the sim whatever it holds; failures return an error, never hidraw.
    if (sim_directory) {
        const std::string dir = sim_directory;
        if (const auto refused = check_sim_directory(dir)) {
            return Outcome::failure(std::string(kSimDirectoryVariable) + ": " + *refused);
        }
        auto source = make_sim_socket_source(dir);
        if (!source) {
            return Outcome::failure(std::string(kSimDirectoryVariable) + ": " + source.error());
        }
        return source;
    }
    auto source = make_hidraw_source();
    if (!source) {
        return Outcome::failure("cannot watch the HID devices (udev)");
    }
    return Outcome::success(std::move(source));
}

}  // namespace valmon::hid
