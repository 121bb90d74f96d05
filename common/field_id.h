#pragma once

#include <cstddef>
#include <cstdint>

namespace valmon {

// One numbering of the UPS values: availability bits, change flags and change events all use it.
// Status values are 0..15, property values 16..36. Note 26 is the high and 27 the low transfer
// voltage, the reverse of their order in the property record.
enum field_id : std::uint8_t {
    FIELD_BATT_CAPACITY = 0,
    FIELD_REMAIN_RUNTIME = 1,
    FIELD_UTIL_PRESENT = 2,
    FIELD_BATT_CHARGING = 3,
    FIELD_BATT_DISCHARGING = 4,
    FIELD_UTIL_VOLT = 5,
    FIELD_UTIL_FREQ = 6,
    FIELD_OUTPUT_VOLT = 7,
    FIELD_OUTPUT_FREQ = 8,
    FIELD_PERCENT_LOAD = 9,
    FIELD_COMM_LOST = 10,
    FIELD_BOOST = 11,
    FIELD_BUCK = 12,
    FIELD_UNUSED_13 = 13,
    FIELD_PWR_CONDITION = 14,
    FIELD_STATE = 15,
    FIELD_MODEL_NAME = 16,
    FIELD_PRODUCT_NAME = 17,
    FIELD_FIRMWARE_NUM = 18,
    FIELD_BATT_VOLT = 19,
    FIELD_OUTPUT_RATTING_WATT = 20,
    FIELD_APPARENT_POWER = 21,
    FIELD_INPUT_RATTING_VOLT = 22,
    FIELD_BUZZER_STATE = 23,
    FIELD_DEALY_BEFOR_STARTUP = 24,
    FIELD_DELAY_BEFOR_SHUTDOWN = 25,
    FIELD_HIGH_VOLT_TRANSFER = 26,
    FIELD_LOW_VOLT_TRANSFER = 27,
    FIELD_LAST_DIAGNOSTIC_RESULT = 28,
    FIELD_LAST_DIAGNOSTIC_DATE = 29,
    FIELD_LAST_POWER_EVENT = 30,
    FIELD_LAST_POWER_EVENT_DATE = 31,
    FIELD_LAST_POWER_EVENT_DURING = 32,
    FIELD_VOLT_SENSITIVITY = 33,
    FIELD_AUTO_RESTART = 34,
    FIELD_FORCE_REBOOT = 35,
    FIELD_OFF_DELAY_SUPPORTED = 36,
};

inline constexpr std::size_t kStatusFieldCount = 16;
inline constexpr std::size_t kFieldCount = 37;

// One value change, as the event logic receives it.
struct status_change_event {
    int id{0};
    std::int64_t old_value{0};
    std::int64_t new_value{0};
};

}  // namespace valmon
