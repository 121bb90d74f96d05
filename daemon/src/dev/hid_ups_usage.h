#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/field_id.h"
#include "platform/hid/element.h"

// The 26 values the driver knows by usage path, and their binding to the elements of the UPS
// connected.
namespace valmond {

struct usage_pair {
    std::uint16_t page{0};
    std::uint16_t usage{0};
};

// The element first, then the collections around it, inner first; (0, 0) ends the path.
using usage_path = std::array<usage_pair, 5>;

enum class uvalue_kind : std::uint8_t {
    status,        // polled
    rating,        // read once, when the UPS connects
    control,       // polled, and written by the controls
    string_index,  // the index of a USB string descriptor
};

// How a row's value reaches its field.
enum class stored_as : std::uint8_t {
    nothing,         // string indexes
    capacity,        // physical, at most 100
    physical,        // physical x 1
    physical_milli,  // physical x 1000
    flag,            // raw != 0
    unitless_milli,  // raw x 1000, scaled by an exponent declared without a unit
    active_power,    // physical x 1000; raw x 1000 with quirk bit 1
    alarm,           // AudibleAlarmControl: 1 disabled, 2 enabled, 3 muted
    test_result,     // kept by the driver, reported as id 28
};

struct uvalue {
    usage_path path;
    uvalue_kind kind;
    int field;  // field id; for the string rows the one whose availability they give
    stored_as how;
};

enum usage_row : int {
    ROW_REMAINING_CAPACITY = 0,
    ROW_RUN_TIME_TO_EMPTY = 1,
    ROW_AC_PRESENT = 2,
    ROW_CHARGING = 3,
    ROW_DISCHARGING = 4,
    ROW_IPRODUCT = 5,
    ROW_ISERIAL_NUMBER = 6,
    ROW_AUDIBLE_ALARM = 7,
    ROW_BATTERY_VOLTAGE = 8,
    ROW_INPUT_VOLTAGE = 9,
    ROW_INPUT_FREQUENCY = 10,
    ROW_CONFIG_VOLTAGE = 11,
    ROW_CONFIG_ACTIVE_POWER = 12,
    ROW_CONFIG_APPARENT_POWER = 13,
    ROW_OUTPUT_VOLTAGE = 14,
    ROW_OUTPUT_FREQUENCY = 15,
    ROW_PERCENT_LOAD = 16,
    ROW_DELAY_BEFORE_STARTUP = 17,
    ROW_DELAY_BEFORE_SHUTDOWN = 18,
    ROW_BOOST = 19,
    ROW_BUCK = 20,
    ROW_TEST = 21,
    ROW_LOW_VOLTAGE_TRANSFER = 22,
    ROW_HIGH_VOLTAGE_TRANSFER = 23,
    ROW_SENSITIVITY = 24,
    ROW_FIRMWARE_INDEX = 25,
};

namespace usage_table_detail {
inline constexpr usage_pair kUps{0x84, 0x04};
inline constexpr usage_pair kPowerSummary{0x84, 0x24};
inline constexpr usage_pair kPresentStatus{0x84, 0x02};
inline constexpr usage_pair kInput{0x84, 0x1A};
inline constexpr usage_pair kOutput{0x84, 0x1C};
constexpr usage_pair power(std::uint16_t usage) {
    return {0x84, usage};
}
constexpr usage_pair battery(std::uint16_t usage) {
    return {0x85, usage};
}
constexpr usage_pair vendor(std::uint16_t usage) {
    return {0xFF01, usage};
}
}  // namespace usage_table_detail

inline constexpr std::array<uvalue, 26> usage_values = [] {
    using namespace usage_table_detail;
    using enum uvalue_kind;
    using enum stored_as;
    return std::array<uvalue, 26>{{
        {{battery(0x66), kPowerSummary, kUps}, status, valmon::FIELD_BATT_CAPACITY, capacity},
        {{battery(0x68), kPowerSummary, kUps}, status, valmon::FIELD_REMAIN_RUNTIME, physical},
        {{battery(0xD0), kPresentStatus, kPowerSummary, kUps},
         status,
         valmon::FIELD_UTIL_PRESENT,
         flag},
        {{battery(0x44), kPresentStatus, kPowerSummary, kUps},
         status,
         valmon::FIELD_BATT_CHARGING,
         flag},
        {{battery(0x45), kPresentStatus, kPowerSummary, kUps},
         status,
         valmon::FIELD_BATT_DISCHARGING,
         flag},
        {{power(0xFE), kPowerSummary, kUps}, string_index, valmon::FIELD_PRODUCT_NAME, nothing},
        {{power(0xFF), kPowerSummary, kUps}, string_index, valmon::FIELD_FIRMWARE_NUM, nothing},
        {{power(0x5A), kPowerSummary, kUps}, control, valmon::FIELD_BUZZER_STATE, alarm},
        {{power(0x30), kPowerSummary, kUps}, status, valmon::FIELD_BATT_VOLT, physical_milli},
        {{power(0x30), kInput, kUps}, status, valmon::FIELD_UTIL_VOLT, physical_milli},
        {{power(0x32), kInput, kUps}, status, valmon::FIELD_UTIL_FREQ, physical_milli},
        {{power(0x40), kInput, kUps}, rating, valmon::FIELD_INPUT_RATTING_VOLT, physical_milli},
        {{power(0x44), kOutput, kUps}, rating, valmon::FIELD_OUTPUT_RATTING_WATT, active_power},
        {{power(0x43), kOutput, kUps}, rating, valmon::FIELD_APPARENT_POWER, physical_milli},
        {{power(0x30), kOutput, kUps}, status, valmon::FIELD_OUTPUT_VOLT, physical_milli},
        {{power(0x32), kOutput, kUps}, status, valmon::FIELD_OUTPUT_FREQ, physical_milli},
        {{power(0x35), kOutput, kUps}, status, valmon::FIELD_PERCENT_LOAD, unitless_milli},
        {{power(0x56), kOutput, kUps}, control, valmon::FIELD_DEALY_BEFOR_STARTUP, physical},
        {{power(0x57), kOutput, kUps}, control, valmon::FIELD_DELAY_BEFOR_SHUTDOWN, physical},
        {{power(0x6E), kOutput, kUps}, status, valmon::FIELD_BOOST, flag},
        {{power(0x6F), kOutput, kUps}, status, valmon::FIELD_BUCK, flag},
        {{power(0x58), kOutput, kUps}, control, valmon::FIELD_LAST_DIAGNOSTIC_RESULT, test_result},
        {{power(0x53), kInput, kUps}, control, valmon::FIELD_LOW_VOLT_TRANSFER, physical_milli},
        {{power(0x54), kInput, kUps}, control, valmon::FIELD_HIGH_VOLT_TRANSFER, physical_milli},
        {{vendor(0x43), kOutput, kUps}, control, valmon::FIELD_VOLT_SENSITIVITY, physical},
        {{vendor(0xD0), kPowerSummary, kUps}, string_index, valmon::FIELD_FIRMWARE_NUM, nothing},
    }};
}();

inline constexpr int kUsageRowCount = static_cast<int>(usage_values.size());

// Whether the element's usage and the usages of the collections around it follow the path.
bool usage_path_matches(std::span<const valmon::hid::Element> elements, std::size_t element,
                        const usage_path& path);

// Binds the table to the device's elements (the first element of each type wins) and rebuilds
// the report lists. False when the device lists no elements.
bool init_usage_values(std::span<const valmon::hid::Element> elements);
// Forgets every binding and report list.
void clear_usage_values();

// The index (into the device's elements) of the row's element of that type.
std::optional<std::size_t> bound_element(int row, valmon::hid::ReportType type);
bool has_input_type_uvalue(int row);
bool has_feature_type_uvalue(int row);
// An input or a feature element; output elements do not make a value available.
bool is_uvalue_available(int row);
// A feature element and no input element.
bool is_polled_uvalue(int row);
bool is_status_uvalue(int row);
bool is_property_uvalue(int row);

// Every feature element of that report, bound or not, in the layer's order; nullptr when the
// report has none.
const std::vector<std::size_t>* report_feature_elements(std::uint8_t report_id);

}  // namespace valmond
