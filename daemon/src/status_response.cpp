/*
 * Builds the text of the STATUS reply and the STATUS_PUSH message from the UPS record. Each line
 * is "key=value\n" and is written only for a field marked available; in push mode, the field's
 * change flag must also be raised. get_status_response writes the header and the state, then the
 * property lines through get_property_response, then the communication flag and, unless
 * communication is lost, the status lines. A blank line ends the message.
 */
#include "daemon/src/status_response.h"

#include <cstdint>
#include <string_view>

#include "common/field_id.h"
#include "common/ups_record.h"
#include "daemon/src/protocol.h"
#include "daemon/src/ups_data.h"

namespace valmond {

using valmon::ups_property;
using valmon::ups_status;
using valmon::ups_text;
using enum valmon::field_id;

namespace {

// Each key already carries its '=', so the line is just the key, the value and a line break.
void append_line(std::string& response, std::string_view key, std::string_view value) {
    response += key;
    response += value;
    response += '\n';
}

// Numbers are written in decimal by std::to_string: -5 gives "-5". Narrower integer fields widen
// to int64 on the way in.
void append_line(std::string& response, std::string_view key, std::int64_t value) {
    append_line(response, key, std::to_string(value));
}

void append_yes_no(std::string& response, std::string_view key, bool value) {
    append_line(response, key, value ? "yes" : "no");
}

// A text field as the UPS sent it may lack its terminator or carry control bytes; neither may
// reach the reply, where a line break would end the line or the whole message early.
void append_text_line(std::string& response, std::string_view key, const ups_text& text) {
    response += key;
    // Stops at the first NUL, so the text may be shorter than its field; a field with no NUL is
    // read to its end.
    for (const char c : text) {
        if (c == '\0') {
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        // A tab (0x09) or DEL (0x7F) becomes a space; bytes 0x80 and above pass unchanged.
        response += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
    response += '\n';
}

bool push_mode(int mode) {
    return mode == MODE_PUSH;
}

bool property_gate(const ups_property& property, int id, int mode) {
    // In reply mode only availability counts; in push mode the field must also have changed since
    // reset_status_property_changed last lowered the flags.
    return is_property_avail(property, id) && (!push_mode(mode) || is_status_property_changed(id));
}

bool status_gate(const ups_status& status, int id, int mode) {
    return is_status_avail(status, id) && (!push_mode(mode) || is_status_property_changed(id));
}

// Gives 1 when the buzzer is off, 2 when it is on and not muted, and 3 when it is on and muted.
int alarm_state(const ups_property& property, const ups_status& status) {
    if (!property.buzzer_state) {
        return 1;
    }
    return status.alarm_muting ? 3 : 2;
}

void append_status_lines(std::string& response, const ups_status& status, int mode) {
    // The same gate for every status field, with the mode fixed for this message.
    const auto gate = [&](int id) { return status_gate(status, id, mode); };
    if (gate(FIELD_REMAIN_RUNTIME)) {
        append_line(response, "battery_remainingtime=", status.remain_runtime);
    }
    if (gate(FIELD_BATT_CHARGING)) {
        append_yes_no(response, "battery_charging=", status.batt_charging);
    }
    if (gate(FIELD_BATT_DISCHARGING)) {
        append_yes_no(response, "battery_discharging=", status.batt_discharging);
    }
    if (gate(FIELD_UTIL_PRESENT)) {
        append_yes_no(response, "ac_present=", status.util_present);
    }
    if (gate(FIELD_BOOST)) {
        append_yes_no(response, "boost=", status.boost);
    }
    if (gate(FIELD_BUCK)) {
        append_yes_no(response, "buck=", status.buck);
    }
    if (gate(FIELD_UTIL_VOLT)) {
        append_line(response, "utility_volt=", status.util_volt);
    }
    if (gate(FIELD_UTIL_FREQ)) {
        append_line(response, "utility_freq=", status.util_freq);
    }
    if (gate(FIELD_OUTPUT_VOLT)) {
        append_line(response, "output_volt=", status.output_volt);
    }
    if (gate(FIELD_OUTPUT_FREQ)) {
        append_line(response, "output_freq=", status.output_freq);
    }
    if (gate(FIELD_PERCENT_LOAD)) {
        append_line(response, "load=", status.percent_load);
    }
    if (gate(FIELD_BATT_CAPACITY)) {
        append_line(response, "battery_capacity=", status.batt_capacity);
    }
    if (gate(FIELD_PWR_CONDITION)) {
        append_line(response, "power_condition=", status.pwr_condition);
    }
}

}  // namespace

bool get_property_response(std::string& response, int mode) {
    const ups_property& property = *get_property();
    const ups_status& status = *get_status();
    // Property lines are checked against the property record's availability, but they share the
    // change flags with the status lines.
    const auto gate = [&](int id) { return property_gate(property, id, mode); };

    if (gate(FIELD_MODEL_NAME)) {
        append_text_line(response, "model_name=", property.model_name);
    }
    if (gate(FIELD_FIRMWARE_NUM)) {
        append_text_line(response, "firmware_num=", property.firmware_num);
    }
    if (gate(FIELD_BATT_VOLT)) {
        append_line(response, "battery_volt=", property.batt_volt);
    }
    if (gate(FIELD_INPUT_RATTING_VOLT)) {
        append_line(response, "input_rating_volt=", property.input_ratting_volt);
    }
    if (gate(FIELD_OUTPUT_RATTING_WATT)) {
        append_line(response, "output_rating_watt=", property.output_ratting_watt);
    }
    if (gate(FIELD_APPARENT_POWER)) {
        append_line(response, "apparent_power=", property.apparent_power);
    }
    if (gate(FIELD_LAST_DIAGNOSTIC_RESULT)) {
        append_line(response, "diagnostic_result=", property.last_diagnostic_result);
    }
    // A test still running (5) has no date of its own yet.
    if (gate(FIELD_LAST_DIAGNOSTIC_DATE) && property.last_diagnostic_result != 5 &&
        property.last_diagnostic_date > 0) {
        append_line(response, "diagnostic_date=", property.last_diagnostic_date);
    }
    if (gate(FIELD_LAST_POWER_EVENT)) {
        append_line(response, "power_event_result=", property.last_power_event);
    }
    // A power-event date goes out only for a nonzero event with a positive date; a zero date
    // counts as none.
    if (gate(FIELD_LAST_POWER_EVENT_DATE) && property.last_power_event != 0 &&
        property.last_power_event_date > 0) {
        append_line(response, "power_event_date=", property.last_power_event_date);
    }
    // A duration of 0 or less is left out even when the field is available and flagged.
    if (gate(FIELD_LAST_POWER_EVENT_DURING) && property.last_power_event_during > 0) {
        append_line(response, "power_event_during=", property.last_power_event_during);
    }
    if (gate(FIELD_BUZZER_STATE)) {
        // The value also reads the status record's muting flag, while the gate checks only the
        // buzzer field.
        append_line(response, "alarm_state=", alarm_state(property, status));
    }
    if (gate(FIELD_VOLT_SENSITIVITY)) {
        append_line(response, "voltage_sensitivity=", property.volt_sensitivity);
    }
    if (gate(FIELD_AUTO_RESTART)) {
        append_yes_no(response, "auto_restart=", property.auto_restart);
    }
    if (gate(FIELD_FORCE_REBOOT)) {
        append_yes_no(response, "force_reboot=", property.force_reboot);
    }
    if (gate(FIELD_OFF_DELAY_SUPPORTED)) {
        append_yes_no(response, "off_delay_supported=", property.off_delay_supported);
    }
    return true;
}

bool get_status_response(std::string& response, int mode) {
    const ups_status& status = *get_status();

    // The header comes first, so the receiver can tell a reply from a push.
    response += push_mode(mode) ? "STATUS_PUSH\n" : "STATUS\n";
    // The state is written every time, in both modes, without any gate.
    append_line(response, "state=", status.state);
    // The property lines use the same mode; their result is ignored because it is always true.
    get_property_response(response, mode);
    if (status_gate(status, FIELD_COMM_LOST, mode)) {
        append_yes_no(response, "communication_lost=", status.comm_lost);
    }
    // Without a UPS the status values are stale. The flags stay up, so the first push after
    // communication returns carries everything that changed in between.
    if (status.comm_lost) {
        // The blank line ends the message here too, so a lost-communication message is still
        // complete.
        response += '\n';
        return true;
    }
    append_status_lines(response, status, mode);
    response += '\n';
    // Flags are lowered only after a push that carried the status lines. A reply lowers nothing,
    // so it does not take changes away from the next push.
    if (push_mode(mode)) {
        reset_status_property_changed();
    }
    return true;
}

}  // namespace valmond
