#pragma once

#include <cstdint>

namespace valmond {

// Latched when the utility fails, cleared when it returns (and at start).
extern bool g_utility_failed;

// Every value read from the UPS passes through here with its field id.
void onstatus_updated(int id, std::int64_t old_value, std::int64_t new_value);
// The UPS's audible alarm follows the alarm setting.
void apply_alarm_setting();

}  // namespace valmond
