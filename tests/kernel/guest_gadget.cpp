#include "tests/kernel/guest_gadget.h"

#include <filesystem>

#include "tests/e2e/daemon_harness.h"
#include "tests/kernel/daemon_peer.h"

namespace valmon::kernel_test {
namespace {

constexpr const char* kProgram = "/bin/upsgadget";
constexpr const char* kController = "dummy_udc.0";

}  // namespace

bool Gadget::start(const std::string& profile, const std::string& writes_log,
                   const std::vector<std::string>& options) {
    // Its device must be in place before the daemon starts: without udevd, enumeration at
    // start is the only way the daemon finds it. That is also why its "ready" lines go unread.
    std::vector<std::string> argv{kProgram,    "--profile", profile,   "--udc",
                                  kController, "--writes",  writes_log};
    argv.insert(argv.end(), options.begin(), options.end());
    started_ = process_.start(argv);
    return started_ && e2e::wait_until(hidraw_present, kUpsTimeout);
}

bool Gadget::send(std::string_view lines) {
    return process_.write(lines);
}

bool Gadget::quit() {
    if (!started_) {
        return false;
    }
    started_ = false;
    const bool told = process_.write("quit\n");
    process_.close_input();
    const bool exited = process_.exit_status(kUpsTimeout) == 0;
    return told && exited && e2e::wait_until([] { return !hidraw_present(); }, kUpsTimeout);
}

bool hidraw_present() {
    std::error_code ec;
    return !std::filesystem::is_empty("/sys/class/hidraw", ec) && !ec;
}

}  // namespace valmon::kernel_test
