/*
 * Takes a raw value for one usage row, converts it to its field's units, stores it in the
 * ups_record and reports the old and new values to the event logic. A changed feature value also
 * sets a flag asking the poll to push. The self-test row is handled apart: its raw value goes to
 * the driver state and its effect is judged by comparing the record's diagnostic fields before and
 * after. Input reports update each row they carry. A failed read goes through lose_communication,
 * which marks the context failed, so hid_ups_status_polling returns false from then on.
 */
#include "daemon/src/dev/hid_ups_status.h"

#include <algorithm>
#include <array>
#include <limits>

#include "daemon/src/dev/hid_ups_quirks.h"
#include "daemon/src/dev/hid_ups_report.h"
#include "daemon/src/dev/hid_ups_usage.h"
#include "daemon/src/dev/hidups.h"
#include "daemon/src/events.h"
#include "daemon/src/protocol.h"
#include "daemon/src/reconnect_pause.h"
#include "platform/hid/value_conversion.h"

namespace valmond {
namespace {

using valmon::ups_record;
using valmon::hid::Element;
using valmon::hid::ReportType;
using enum valmon::field_id;

constexpr int kFirstStringOnlyRow = ROW_FIRMWARE_INDEX;  // rows from here on carry no field

// AudibleAlarmControl values.
constexpr std::int32_t kAlarmEnabled = 2;
constexpr std::int32_t kAlarmMuted = 3;

// Maps a field id to its int32 member in status or property. Flags, the alarm and unknown ids give
// nullptr.
std::int32_t* int_field(ups_record& ups, int id) {
    valmon::ups_status& s = ups.status;
    valmon::ups_property& p = ups.property;
    switch (id) {
        case FIELD_BATT_CAPACITY:
            return &s.batt_capacity;
        case FIELD_REMAIN_RUNTIME:
            return &s.remain_runtime;
        case FIELD_UTIL_VOLT:
            return &s.util_volt;
        case FIELD_UTIL_FREQ:
            return &s.util_freq;
        case FIELD_OUTPUT_VOLT:
            return &s.output_volt;
        case FIELD_OUTPUT_FREQ:
            return &s.output_freq;
        case FIELD_PERCENT_LOAD:
            return &s.percent_load;
        case FIELD_BATT_VOLT:
            return &p.batt_volt;
        case FIELD_OUTPUT_RATTING_WATT:
            return &p.output_ratting_watt;
        case FIELD_APPARENT_POWER:
            return &p.apparent_power;
        case FIELD_INPUT_RATTING_VOLT:
            return &p.input_ratting_volt;
        case FIELD_DEALY_BEFOR_STARTUP:
            return &p.dealy_befor_startup;
        case FIELD_DELAY_BEFOR_SHUTDOWN:
            return &p.delay_befor_shutdown;
        case FIELD_HIGH_VOLT_TRANSFER:
            return &p.high_volt_transfer;
        case FIELD_LOW_VOLT_TRANSFER:
            return &p.low_volt_transfer;
        case FIELD_VOLT_SENSITIVITY:
            return &p.volt_sensitivity;
        default:
            return nullptr;
    }
}

// Only the five on/off status fields have a bool member here.
bool* flag_field(ups_record& ups, int id) {
    valmon::ups_status& s = ups.status;
    switch (id) {
        case FIELD_UTIL_PRESENT:
            return &s.util_present;
        case FIELD_BATT_CHARGING:
            return &s.batt_charging;
        case FIELD_BATT_DISCHARGING:
            return &s.batt_discharging;
        case FIELD_BOOST:
            return &s.boost;
        case FIELD_BUCK:
            return &s.buck;
        default:
            return nullptr;
    }
}

// Ids below kStatusFieldCount are status fields; every other id is checked as a property.
bool field_available(const ups_record& ups, int id) {
    return id < static_cast<int>(valmon::kStatusFieldCount) ? is_status_avail(ups.status, id)
                                                            : is_property_avail(ups.property, id);
}

// A device may send any number; the record keeps what fits.
std::int32_t saturate(std::int64_t value) {
    // For example, the raw-power quirk with raw 3,000,000 gives 3,000,000,000, which clamps to
    // 2,147,483,647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Rows that are not scaled, flag among them, fall to the default and keep their raw value.
std::int32_t converted(stored_as how, std::int32_t raw, const Element& e) {
    switch (how) {
        case stored_as::capacity:
            // Capacity is capped: a physical value of 105 is stored as 100.
            return std::min(valmon::hid::to_physical_value(raw, e, 1), 100);
        case stored_as::physical:
            return valmon::hid::to_physical_value(raw, e, 1);
        case stored_as::physical_milli:
            return valmon::hid::to_physical_value(raw, e, 1000);
        case stored_as::unitless_milli:
            return valmon::hid::to_unitless_value(raw, e, 1000);
        case stored_as::active_power:
            // With the quirk, the raw number is widened to 64 bits before it is multiplied, so raw
            // 800 gives 800000 and no overflow can happen.
            return hid_ups_quirks().item_exist(QUIRK_RAW_ACTIVE_POWER)
                       ? saturate(std::int64_t{raw} * 1000)
                       : valmon::hid::to_physical_value(raw, e, 1000);
        default:
            return raw;
    }
}

// Reports through id 23 the flag that changed: the alarm's enabled state, else its muting.
std::pair<std::int64_t, std::int64_t> store_alarm(ups_record& ups, std::int32_t raw) {
    // Raw 1, or any value other than 2 and 3, clears both flags. Going from 2 to 3 leaves enabled
    // true, so the pair reported is the muting one, {0, 1}.
    const bool old_enabled = ups.property.buzzer_state;
    const bool old_muted = ups.status.alarm_muting;
    ups.property.buzzer_state = raw == kAlarmEnabled || raw == kAlarmMuted;
    ups.status.alarm_muting = raw == kAlarmMuted;
    if (ups.property.buzzer_state != old_enabled) {
        return {old_enabled, ups.property.buzzer_state};
    }
    return {old_muted, ups.status.alarm_muting};
}

// The alarm comes first and flags second; only the remaining int fields go through converted. A
// field with no member gives {0, 0}.
std::pair<std::int64_t, std::int64_t> store_value(ups_record& ups, const uvalue& u,
                                                  std::int32_t raw, const Element& e) {
    if (u.how == stored_as::alarm) {
        return store_alarm(ups, raw);
    }
    if (bool* flag = flag_field(ups, u.field)) {
        const bool old = *flag;
        *flag = raw != 0;
        return {old, *flag};
    }
    std::int32_t* value = int_field(ups, u.field);
    if (value == nullptr) {
        return {0, 0};
    }
    const std::int32_t old = *value;
    *value = converted(u.how, raw, e);
    return {old, *value};
}

// The record's self-test result and the power event it counts as.
std::array<std::int64_t, 5> self_test_values(const valmon::ups_property& p) {
    // A snapshot taken before and after the self-test logic runs, so any field it changed counts
    // as a change.
    return {p.last_diagnostic_result, p.last_diagnostic_date, p.last_power_event,
            p.last_power_event_date, p.last_power_event_during};
}

// A poll pushes only what it changed.
void note_feature_change(ReportType type, bool changed) {
    // Input values are not flagged here; the input callback pushes a status notice on its own.
    if (type == ReportType::feature && changed) {
        hid_ups_state().g_notice_feature_report = true;
    }
}

}  // namespace

// Rows with no element of this type, and the string-only last row, change nothing and send no
// event.
void update_status_value(ups_record& ups, hid_ups_context& ctx, int row, ReportType type,
                         std::int32_t raw) {
    const Element* element = row_element(ctx, row, type);
    if (element == nullptr || row >= kFirstStringOnlyRow) {
        return;
    }
    const uvalue& u = usage_values[row];
    if (u.how == stored_as::nothing) {
        return;
    }
    // The diagnostic result bypasses store_value: the record is changed only by what the event
    // handler does with it.
    if (u.how == stored_as::test_result) {
        const auto before = self_test_values(ups.property);
        // The self-test logic asks for the result itself whenever it hears of id 28.
        hid_ups_state().g_diagnostic_result = raw;
        onstatus_updated(FIELD_LAST_DIAGNOSTIC_RESULT, 0, 0);
        // What it decided from a polled reading is a change the clients must hear of.
        note_feature_change(type, self_test_values(ups.property) != before);
        return;
    }
    // An unavailable field still gets an event, with 0 and 0, but the record is left untouched.
    if (!field_available(ups, u.field)) {
        onstatus_updated(u.field, 0, 0);
        return;
    }
    const auto [old_value, new_value] = store_value(ups, u, raw, *element);
    onstatus_updated(u.field, old_value, new_value);
    note_feature_change(type, new_value != old_value);
}

// A row with no element of this type is skipped without marking the device failed.
void set_status_value(ups_record& ups, hid_ups_context& ctx, int row, ReportType type) {
    if (row_element(ctx, row, type) == nullptr) {
        return;
    }
    std::int32_t raw = 0;
    if (!get_usage_value(ctx, row, raw, type)) {
        ctx.device_fail = true;
        return;
    }
    update_status_value(ups, ctx, row, type, raw);
}

// The device is marked failed before the event goes out, so handlers already see the failure.
void lose_communication(hid_ups_context& ctx, valmon::hid::IoError error) {
    ctx.device_fail = true;
    if (error == valmon::hid::IoError::gone) {
        note_device_removed();  // the removal notice may come only later
    }
    onstatus_updated(valmon::FIELD_COMM_LOST, 0, 1);
}

void handle_input_report_callback(ups_record& ups, hid_ups_context& ctx,
                                  const valmon::hid::IoResult& result, ReportType type,
                                  std::uint8_t report_id) {
    // A failure is handled whatever the report type, before the type is checked.
    if (!result) {
        // The device delivers no more input after a failed read: left alone, the values would
        // stand still while all looks well. Reconnecting is the way back.
        lose_communication(ctx, result.error());
        return;
    }
    if (type != ReportType::input) {
        return;
    }
    // Every row whose input element sits in this report is read again. The status notice is sent
    // even when no row matched.
    for (int row = 0; row < kUsageRowCount; ++row) {
        const Element* element = row_element(ctx, row, ReportType::input);
        if (element != nullptr && element->report_id == report_id) {
            set_status_value(ups, ctx, row, ReportType::input);
        }
    }
    onnotice_changed(NOTICE_STATUS);
}

// Polling goes on while a context exists and no read has failed.
bool hid_ups_status_polling(ups_device* driver) {
    const hid_ups_context* ctx = hid_ups_ctx(driver);
    return ctx != nullptr && !ctx->device_fail;
}

}  // namespace valmond
