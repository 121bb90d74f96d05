/*
 * Keeps the one context that the HID UPS driver exposes through the device's private_data.
 * hid_ups_prepare swaps any earlier context for a fresh one and resets driver state and model
 * quirks; hid_ups_done tears it down.
 */
#include "daemon/src/dev/hidups.h"

#include <memory>

#include "daemon/src/dev/hid_ups_context.h"
#include "daemon/src/dev/hid_ups_poll.h"
#include "daemon/src/dev/hid_ups_quirks.h"
#include "daemon/src/dev/hid_ups_usage.h"

namespace valmond {
namespace {

std::unique_ptr<hid_ups_context> g_context;

// The context goes with everything it holds: poll, bindings, device and manager.
void release_context(ups_device* driver) {
    stop_feature_polling();
    clear_usage_values();
    g_context.reset();
    if (driver != nullptr) {
        driver->private_data = nullptr;
    }
}

}  // namespace

void hid_ups_prepare(ups_device* driver) {
    // Runs before the null check, so even a null driver drops the old context and its polling.
    release_context(driver);
    if (driver == nullptr) {
        return;
    }
    g_context = std::make_unique<hid_ups_context>();
    driver->private_data = g_context.get();
    reset_hid_ups_state();
    reset_model_quirks();
}

void hid_ups_done(ups_device* driver) {
    release_context(driver);
}

}  // namespace valmond
