#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/ups_record.h"

// Learns, on the loop, whether the UPS took every write asked since a mark.
using writes_answered = std::function<void(bool all_taken)>;

// A driver: its type (also its index in the driver table) and its operations. Each operation
// takes the descriptor itself first.
struct ups_device {
    std::int32_t dev_type{0};
    void (*prepare)(ups_device*){nullptr};
    void (*done)(ups_device*){nullptr};
    bool (*register_plugin)(ups_device*){nullptr};
    bool (*unregister_plugin)(ups_device*){nullptr};
    bool (*connect)(ups_device*){nullptr};
    bool (*status_polling)(ups_device*){nullptr};
    bool (*cleanup)(ups_device*){nullptr};
    bool (*sleep)(ups_device*, std::int32_t seconds){nullptr};
    bool (*shutdown)(ups_device*, std::int32_t seconds){nullptr};
    bool (*alarm_ctrl)(ups_device*, std::int32_t code){nullptr};
    bool (*diagnostic_ctrl)(ups_device*, std::int32_t code){nullptr};
    bool (*diagnostic_result)(ups_device*, std::int32_t* result){nullptr};
    bool (*sensitivity_ctrl)(ups_device*, std::int32_t level){nullptr};
    bool (*auto_restart)(ups_device*, bool on){nullptr};
    bool (*force_reboot)(ups_device*, bool on){nullptr};
    bool (*feature_available)(ups_device*, std::int32_t feature){nullptr};
    // Whether a UPS this driver would take is on the bus, connected or not.
    bool (*present)(ups_device*){nullptr};
    // Names the UPS connected (maker's ids, product, serial), to tell one unit from another.
    bool (*identity)(ups_device*, std::string* text){nullptr};
    // An attempt that connect started is on its way, off the loop; the driver reports its end
    // through ups_connection_attempt_ended.
    bool (*connecting)(ups_device*){nullptr};
    // Writes to the UPS (alarm, self-test, sensitivity) are answered off the loop: the count of
    // writes asked so far marks a point, and `done` runs once every write asked since it has
    // been answered, inline when none was.
    std::uint64_t (*writes_asked)(ups_device*){nullptr};
    void (*after_writes)(ups_device*, std::uint64_t since, writes_answered done){nullptr};
    void* private_data{nullptr};  // the driver's own context; only the driver looks inside
    valmon::ups_record* ups{nullptr};
    bool enabled{false};
};

namespace valmond {

// The driver table's entry of that type; the first entry for a type the table does not hold.
ups_device* dev_lookup(std::int32_t dev_type);
// Tests put a driver of their own in place of type 0; the record binding of the entry stays.
void dev_install_driver(const ups_device& driver);
// The table as built: the USB HID UPS driver, with the record binding kept.
void dev_reset_drivers();

// Connection attempts: set once an attempt follows failed ones or succeeds. Nothing acts on it.
bool dev_probe_done();
void dev_reset();

// Binds the record to the driver table (and restores the device cache in service mode).
void dev_start(valmon::ups_record& ups);
// Stores the device cache unless communication is lost, then releases the driver.
void dev_finish(valmon::ups_record& ups);
bool dev_register_plugin_notice(valmon::ups_record& ups);
bool dev_unregister_plugin_notice(valmon::ups_record& ups);

// One connection attempt; true when the UPS is connected and initialised. False also while the
// attempt is on its way (ups_connecting): its end comes through ups_connection_attempt_ended.
bool ups_establish_communicaiton(valmon::ups_record& ups);
bool ups_connecting(valmon::ups_record& ups);
// The driver's word that the attempt on its way ended.
void ups_connection_attempt_ended(valmon::ups_record& ups, bool connected);

// Pass-through operations to the driver the record points to.
bool ups_cleanup(valmon::ups_record& ups);
bool ups_status_polling(valmon::ups_record& ups);
// Turns the UPS off after `seconds`, to start again by itself when power returns.
bool ups_sleep(valmon::ups_record& ups, std::int32_t seconds);
// Turns the UPS off after `seconds`; -1 cancels a scheduled turn-off.
bool ups_shutdown(valmon::ups_record& ups, std::int32_t seconds);
// 1 disable, 2 enable, 3 mute.
bool ups_alarm_ctrl(valmon::ups_record& ups, std::int32_t code);
bool ups_diagnostic_ctrl(valmon::ups_record& ups, std::int32_t code);
bool ups_diagnostic_result(valmon::ups_record& ups, std::int32_t& result);
bool ups_sensitivity_ctrl(valmon::ups_record& ups, std::int32_t level);
bool ups_auto_restart(valmon::ups_record& ups, bool on);
bool ups_force_reboot(valmon::ups_record& ups, bool on);
// Feature 0: the UPS accepts a shut-down delay of 1800 seconds.
bool ups_feature_available(valmon::ups_record& ups, std::int32_t feature);
// The count of writes asked of the UPS so far: a mark for ups_after_writes.
std::uint64_t ups_writes_asked(valmon::ups_record& ups);
// Runs `done` once the UPS has answered every write asked since the mark, with whether it took
// them all; at once when nothing was asked or the driver writes at once.
void ups_after_writes(valmon::ups_record& ups, std::uint64_t since, writes_answered done);
// A UPS the driver would take is on the bus: a failed attempt on it is worth another.
bool ups_present(valmon::ups_record& ups);
// The connected UPS's identity; empty when the driver cannot tell.
std::string ups_identity(valmon::ups_record& ups);

}  // namespace valmond
