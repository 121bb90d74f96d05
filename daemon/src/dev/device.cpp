/*
 * Sends the daemon's UPS operations to a table of driver entries. Each entry is a set of function
 * slots that receive the entry itself as their first argument. dev_start binds the shared record
 * to the first entry and restores the cache. Later calls go through the record's device pointer,
 * and a missing driver or slot reads as false. The counters dev_probe and g_probe_done follow
 * connection attempts; a success resets the count, marks probing done and stores the device cache.
 */
#include "daemon/src/dev/device.h"

#include <array>
#include <utility>

#include "daemon/src/dev/dev_cache.h"
#include "daemon/src/dev/hidups.h"
#include "daemon/src/diagnostic.h"
#include "daemon/src/timers.h"

namespace valmond {
namespace {

// The HID driver is the table's only entry and is enabled; its dev_type is 0, the same as its
// index.
constexpr ups_device kHidDriver{
    0,
    hid_ups_prepare,
    hid_ups_done,
    hid_ups_register_plugin,
    hid_ups_unregister_plugin,
    hid_ups_connect,
    hid_ups_status_polling,
    hid_ups_cleanup,
    hid_ups_sleep,
    hid_ups_shutdown,
    hid_ups_alarm_ctrl,
    hid_ups_diagnostic_ctrl,
    hid_ups_diagnostic_result,
    hid_ups_sensitivity_ctrl,
    hid_ups_auto_restart,
    hid_ups_force_reboot,
    hid_ups_feature_available,
    hid_ups_present,
    hid_ups_identity,
    hid_ups_connecting,
    hid_ups_writes_asked,
    hid_ups_after_writes,
    nullptr,
    nullptr,
    true,
};

// Indexed by dev_type.
std::array<ups_device, 1> devs{kHidDriver};

std::int32_t dev_probe = 0;  // failed attempts since the last success
// Set by a success, or by the next attempt after a failed one; dev_reset and dev_start clear it.
bool g_probe_done = false;

void note_connected(valmon::ups_record& ups) {
    dev_probe = 0;
    g_probe_done = true;
    // The cache is rewritten on every successful connection, though store_dev_location does
    // nothing in alone mode.
    store_dev_location(ups);
}

ups_device& first_driver() {
    return devs.front();
}

// Calls one slot of the driver the record points to; false when there is none to call.
template <typename Slot, typename... Args>
bool call(const valmon::ups_record& ups, Slot ups_device::*slot, Args... args) {
    ups_device* const driver = ups.device;
    // A missing driver and a missing slot both give false, the same answer as a slot that ran and
    // failed.
    if (driver == nullptr || driver->*slot == nullptr) {
        return false;
    }
    // The arguments are copied and passed on after the entry itself, so a slot can reach the
    // record bound to that entry.
    return (driver->*slot)(driver, args...);
}

}  // namespace

ups_device* dev_lookup(std::int32_t dev_type) {
    if (dev_type < 0 || dev_type >= static_cast<std::int32_t>(devs.size())) {
        // Any type out of range, such as -1, or 1 with this one-entry table, falls back to the
        // first driver instead of failing.
        return &first_driver();
    }
    return &devs[static_cast<std::size_t>(dev_type)];
}

void dev_install_driver(const ups_device& driver) {
    ups_device& entry = first_driver();
    // The bound record pointer survives the swap. The type is forced to 0 so that dev_lookup on
    // the entry's own type still finds it.
    valmon::ups_record* const bound = entry.ups;
    entry = driver;
    entry.dev_type = 0;
    entry.ups = bound;
}

void dev_reset_drivers() {
    dev_install_driver(kHidDriver);
}

bool dev_probe_done() {
    return g_probe_done;
}

void dev_reset() {
    g_probe_done = false;
}

void dev_start(valmon::ups_record& ups) {
    ups_device& driver = first_driver();
    // The record is bound before prepare runs, so prepare can reach it.
    driver.ups = &ups;
    if (driver.prepare != nullptr) {
        driver.prepare(&driver);
    }
    g_probe_done = false;
    dev_probe = 0;
    // Restoring also points ups.device at the first driver, which every later call uses.
    restore_dev_location(ups);
}

void dev_finish(valmon::ups_record& ups) {
    // What a lost UPS left in the record is stale; the file keeps the last good picture.
    if (ups.status.state != valmon::UPS_STATE_COMM_LOST) {
        store_dev_location(ups);
    }
    ups_device& driver = first_driver();
    if (driver.done != nullptr) {
        driver.done(&driver);
    }
}

bool dev_register_plugin_notice(valmon::ups_record& ups) {
    return call(ups, &ups_device::register_plugin);
}

bool dev_unregister_plugin_notice(valmon::ups_record& ups) {
    return call(ups, &ups_device::unregister_plugin);
}

bool ups_establish_communicaiton(valmon::ups_record& ups) {
    // After failed attempts, a new attempt marks probing done and restarts the count. For example,
    // one failure makes dev_probe 1; the next call sets g_probe_done and resets dev_probe to 0
    // before it tries.
    if (dev_probe > 0) {
        g_probe_done = true;
        dev_probe = 0;
    }
    // The driver is looked up again from its type on every attempt; a record with no driver yet
    // uses type 0.
    ups.device = dev_lookup(ups.device != nullptr ? ups.device->dev_type : 0);
    if (ups.device->enabled && call(ups, &ups_device::connect)) {
        note_connected(ups);
        return true;
    }
    // A failure is counted only when no attempt is still under way; an attempt in progress reports
    // later through ups_connection_attempt_ended.
    if (!ups_connecting(ups)) {
        ++dev_probe;
    }
    return false;
}

bool ups_connecting(valmon::ups_record& ups) {
    return call(ups, &ups_device::connecting);
}

void ups_connection_attempt_ended(valmon::ups_record& ups, bool connected) {
    if (connected) {
        note_connected(ups);
    } else {
        ++dev_probe;
    }
    onconnection_attempt_ended(connected);
}

bool ups_cleanup(valmon::ups_record& ups) {
    return call(ups, &ups_device::cleanup);
}

bool ups_status_polling(valmon::ups_record& ups) {
    if (call(ups, &ups_device::status_polling)) {
        return true;
    }
    // A failed poll also runs the driver's cleanup, and the result of that cleanup is ignored.
    call(ups, &ups_device::cleanup);
    return false;
}

bool ups_sleep(valmon::ups_record& ups, std::int32_t seconds) {
    return call(ups, &ups_device::sleep, seconds);
}

bool ups_shutdown(valmon::ups_record& ups, std::int32_t seconds) {
    return call(ups, &ups_device::shutdown, seconds);
}

std::uint64_t ups_writes_asked(valmon::ups_record& ups) {
    ups_device* const driver = ups.device;
    // With no driver or no slot, the count of writes asked is 0.
    return driver == nullptr || driver->writes_asked == nullptr ? 0 : driver->writes_asked(driver);
}

void ups_after_writes(valmon::ups_record& ups, std::uint64_t since, writes_answered done) {
    ups_device* const driver = ups.device;
    if (driver == nullptr || driver->after_writes == nullptr) {
        // With nothing to wait for, done runs at once with true.
        done(true);
        return;
    }
    driver->after_writes(driver, since, std::move(done));
}

bool ups_alarm_ctrl(valmon::ups_record& ups, std::int32_t code) {
    return call(ups, &ups_device::alarm_ctrl, code);
}

bool ups_diagnostic_ctrl(valmon::ups_record& ups, std::int32_t code) {
    if (!call(ups, &ups_device::diagnostic_ctrl, code)) {
        return false;
    }
    // Followed from the command on, so a UPS that never reports the test still gets a result.
    request_diagnostic();
    return true;
}

bool ups_diagnostic_result(valmon::ups_record& ups, std::int32_t& result) {
    return call(ups, &ups_device::diagnostic_result, &result);
}

bool ups_sensitivity_ctrl(valmon::ups_record& ups, std::int32_t level) {
    // The availability check comes first, so the request is refused without calling the driver
    // when the property is not marked available.
    if (!is_property_avail(ups.property, valmon::FIELD_VOLT_SENSITIVITY)) {
        return false;
    }
    return call(ups, &ups_device::sensitivity_ctrl, level);
}

bool ups_auto_restart(valmon::ups_record& ups, bool on) {
    if (!is_property_avail(ups.property, valmon::FIELD_AUTO_RESTART)) {
        return false;
    }
    return call(ups, &ups_device::auto_restart, on);
}

bool ups_force_reboot(valmon::ups_record& ups, bool on) {
    if (!is_property_avail(ups.property, valmon::FIELD_FORCE_REBOOT)) {
        return false;
    }
    return call(ups, &ups_device::force_reboot, on);
}

bool ups_feature_available(valmon::ups_record& ups, std::int32_t feature) {
    return call(ups, &ups_device::feature_available, feature);
}

bool ups_present(valmon::ups_record& ups) {
    return call(ups, &ups_device::present);
}

std::string ups_identity(valmon::ups_record& ups) {
    std::string text;
    if (!call(ups, &ups_device::identity, &text)) {
        // A failed call gives an empty text, even if the slot wrote something into text.
        return {};
    }
    return text;
}

}  // namespace valmond
