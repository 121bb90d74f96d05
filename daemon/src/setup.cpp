#include "daemon/src/setup.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/daemon_config.h"
#include "common/field_id.h"
#include "common/ups_record.h"
#include "daemon/src/config.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/pmset.h"
#include "daemon/src/protocol_lines.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/setup_keys.h"
#include "daemon/src/ups_data.h"

namespace valmond {
namespace {

using valmon::daemon_config;

struct group_row {
    bool daemon_config::*enabled;
    std::int32_t daemon_config::*threshold;
    bool (*request)(bool, int);
};

// Indexed by threshold_group.
constexpr std::array<group_row, kThresholdGroupCount> kGroupRows{{
    {&daemon_config::low_battery_shutdown_os, &daemon_config::low_battery_shutdown_os_threshold,
     request_low_battery_shutdown_os},
    {&daemon_config::low_runtime_shutdown_os, &daemon_config::low_runtime_shutdown_os_threshold,
     request_low_runtime_shutdown_os},
    {&daemon_config::power_outage_shutdown_os, &daemon_config::power_outage_shutdown_os_threshold,
     request_power_outage_shutdown_os},
}};

// Each touched group goes out once, with its final values. A group the preferences did not take
// keeps what it held before the request, and the request fails.
void send_thresholds(setup_state& state, const daemon_config& before) {
    for (std::size_t group = 0; group < kGroupRows.size(); ++group) {
        if (!state.groups.test(group)) {
            continue;
        }
        const group_row& row = kGroupRows[group];
        if (row.request(daemon_setting.*row.enabled, daemon_setting.*row.threshold)) {
            continue;
        }
        daemon_setting.*row.enabled = before.*row.enabled;
        daemon_setting.*row.threshold = before.*row.threshold;
        state.result = false;
    }
}

// The last recognised line's outcome, read in the light of the last alarm, self-test or
// sensitivity line.
int error_code(const setup_state& state) {
    const valmon::ups_property& property = ups_data.property;
    const bool alarm = state.marker == setup_marker::alarm;
    const bool diagnostic = state.marker == setup_marker::diagnostic;
    if (alarm && !valmon::is_property_avail(property, valmon::FIELD_BUZZER_STATE)) {
        return ERROR_ID_UNSUPPORTED;
    }
    if (diagnostic && !valmon::is_property_avail(property, valmon::FIELD_LAST_DIAGNOSTIC_RESULT) &&
        !valmon::is_property_avail(property, valmon::FIELD_LAST_DIAGNOSTIC_DATE)) {
        return ERROR_ID_UNSUPPORTED;
    }
    if (state.result) {
        if (diagnostic && property.last_diagnostic_result == 5) {
            return ERROR_ID_TEST_RUNNING;
        }
        if (diagnostic && !ups_data.status.util_present) {
            return ERROR_ID_ON_BATTERY;
        }
        return ERROR_ID_OK;
    }
    if ((alarm || diagnostic) && !is_communicating()) {
        return ERROR_ID_COMM_LOST;
    }
    return ERROR_ID_FAIL;
}

void store_changed_settings(const daemon_config& before) {
    // Unchanged settings leave the file alone: it may hold edits that a reload has yet to read.
    if (!is_alone_mode() && !same_stored_settings(before, daemon_setting)) {
        store_daemon_settings(daemon_setting);
    }
}

std::string reply_text(int code) {
    return "SETUP\nerror_id=" + std::to_string(code) + "\n\n";
}

// What the UPS answered to the request's writes. Taken, the code read when they were asked
// stands (a reading that came in meanwhile does not change it); otherwise the request failed.
std::pair<std::string, bool> finish(setup_state state, const daemon_config& before, int asked_code,
                                    bool all_taken) {
    if (all_taken) {
        return {reply_text(asked_code), state.result};
    }
    state.result = false;
    // Unless a later request has changed it since, the alarm setting stays as the UPS holds it.
    if (state.alarm_asked && daemon_setting.alarm == *state.alarm_asked &&
        daemon_setting.alarm != before.alarm) {
        daemon_setting.alarm = before.alarm;
        store_changed_settings(before);
    }
    return {reply_text(error_code(state)), false};
}

// Where the answer goes: into the reply while the request is being handled, else to `later`.
struct answer_slot {
    bool in_call{true};
    std::optional<std::pair<std::string, bool>> now;
    later_reply later;
};

}  // namespace

std::optional<bool> get_setup_result(std::string& request, std::string& response,
                                     later_reply later) {
    if (request.empty()) {
        return false;
    }
    if (request.find('\n') == std::string::npos) {
        return true;
    }
    const daemon_config before = daemon_setting;
    const std::uint64_t mark = ups_writes_asked(ups_data);
    setup_state state;
    for (const body_line& line : read_body_lines(request)) {
        if (const setup_key* row = find_setup_key(line.key)) {
            row->apply(line.value, state);
        }
    }
    send_thresholds(state, before);
    store_changed_settings(before);
    auto slot = std::make_shared<answer_slot>();
    slot->later = std::move(later);
    ups_after_writes(ups_data, mark,
                     [slot, state, before, code = error_code(state)](bool all_taken) {
                         auto answer = finish(state, before, code, all_taken);
                         if (slot->in_call) {
                             slot->now = std::move(answer);
                         } else if (slot->later) {
                             slot->later(std::move(answer.first), answer.second);
                         }
                     });
    slot->in_call = false;
    if (!slot->now) {
        return std::nullopt;
    }
    response += slot->now->first;
    return slot->now->second;
}

}  // namespace valmond
