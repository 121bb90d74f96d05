#pragma once

#include <cstdint>

// Status events: every value read from the UPS passes through the dispatcher, which raises its
// change flag and acts on utility, communication, power-condition and self-test changes.
namespace valmond {

// Latched when the utility fails, cleared when it returns (and at start).
extern bool g_utility_failed;

// Every value read from the UPS passes through here with its field id.
void onstatus_updated(int id, std::int64_t old_value, std::int64_t new_value);
// The device side of a new connection: no more periodic attempts; in service mode a scheduled
// turn-off is cancelled and the alarm set.
void oncommunicate_establish();
// The UPS's audible alarm follows the alarm setting.
void apply_alarm_setting();

// Set one field of ups_data to `new_value`, raising its change flag when it differs from
// `old_value`. status_event_update returns the previous state.
std::int32_t status_event_update(std::int32_t state);
void last_power_event_update(int id, std::int64_t old_value, std::int64_t new_value);  // 30..32
void test_result_update(int id, std::int64_t old_value, std::int64_t new_value);       // 28, 29

// The daemon's wall time in seconds since the epoch, from the run loop's clock.
std::int64_t current_epoch_seconds();

}  // namespace valmond
