/*
 * Holds the USB HID UPS driver's process-wide state: shared values every part reads, and seams for
 * tests. The source and sleeper getters hand out a test's factory or sleeper when one is set, else
 * the system's; hid_ups_reset_seams goes back to the system's.
 */
#include "daemon/src/dev/hid_ups_context.h"

#include <utility>

#include "daemon/src/log.h"
#include "platform/hid/device_source_factory.h"

namespace valmond {
namespace {

hid_ups_shared g_shared;
hid_source_factory g_source_factory;
valmon::hid::Sleeper* g_sleeper = nullptr;

}  // namespace

hid_ups_shared& hid_ups_state() {
    return g_shared;
}

void reset_hid_ups_state() {
    g_shared = hid_ups_shared{};
}

hid_ups_context* hid_ups_ctx(const ups_device* driver) {
    // The context is whatever pointer the driver stored in private_data; a null driver gives null.
    return driver == nullptr ? nullptr : static_cast<hid_ups_context*>(driver->private_data);
}

void hid_ups_set_source_factory(hid_source_factory factory) {
    g_source_factory = std::move(factory);
}

void hid_ups_set_sleeper(valmon::hid::Sleeper* sleeper) {
    g_sleeper = sleeper;
}

void hid_ups_reset_seams() {
    g_source_factory = nullptr;
    g_sleeper = nullptr;
}

std::unique_ptr<valmon::hid::DeviceSource> hid_ups_make_source() {
    if (g_source_factory) {
        return g_source_factory();
    }
    auto source = valmon::hid::make_device_source();
    if (!source) {
        // The backend's error is only logged; the caller gets nullptr.
        dbg_log("hid source: %s\n", source.error().c_str());
        return nullptr;
    }
    return std::move(source).value();
}

valmon::hid::Sleeper& hid_ups_sleeper() {
    static valmon::hid::SystemSleeper system;
    // Built on first use, kept until the process ends.
    return g_sleeper != nullptr ? *g_sleeper : system;
}

}  // namespace valmond
