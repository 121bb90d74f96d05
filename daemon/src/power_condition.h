#pragma once

#include <cstdint>

// The power condition derived from the UPS's flags and voltages, and the last power event that
// its changes make.
namespace valmond {

// Also the codes 1 to 5 of the last power event.
enum volt_condition : std::int32_t {
    VOLT_CONDITION_NORMAL = 0,
    VOLT_CONDITION_BLACKOUT = 1,
    VOLT_CONDITION_LOW = 2,
    VOLT_CONDITION_HIGH = 3,
    VOLT_CONDITION_BOOST = 4,
    VOLT_CONDITION_BUCK = 5,
};

// Re-evaluates the condition from ups_data and records the power events it starts or ends.
void monitor_voltage_condition();
// Opens, records or closes the power event for the new condition.
void voltage_condition_changed(int condition);
// Nothing open, nothing seen yet: part of the monitoring reset.
void reset_power_condition();

}  // namespace valmond
