/*
 * Maps each SETUP body key to the function that applies its value, and supplies the parsing those
 * functions share. find_setup_key returns the row whose key matches exactly. Each apply function
 * updates daemon_setting, the UPS through ups_data, or the preferences, and leaves its outcome in
 * state.result. Keys that act on the UPS also set state.marker, so the reply's error code can be
 * read in their light. A non-mute alarm that the UPS took is noted in state.alarm_asked. Threshold
 * keys mark their group in state.groups, for send_thresholds to send once after all lines.
 */
#include "daemon/src/setup_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>

#include "common/daemon_config.h"
#include "common/field_id.h"
#include "common/ups_record.h"
#include "daemon/src/config.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/pmset.h"
#include "daemon/src/preference.h"
#include "daemon/src/ups_data.h"

namespace valmond {
namespace {

using valmon::daemon_config;

// Only the exact lowercase "on" switches on; "ON", "yes" or "1" all mean off.
bool is_on(std::string_view value) {
    return value == "on";
}

// Compares byte by byte through std::tolower, each byte cast to unsigned char so values above 127
// stay in its domain. Different lengths fail at once.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A decimal int from the start of the value (leading blanks and a sign allowed); 0 when it
// does not start with one. Saturates instead of overflowing.
std::int32_t parse_number(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
        negative = value[at] == '-';
        ++at;
    }
    // kLimit is one past INT32_MAX so "-2147483648" can reach INT32_MIN. Capping at each step
    // keeps the 64-bit magnitude from overflowing on long runs of digits.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        magnitude = std::min(magnitude * 10 + (value[at] - '0'), kLimit);
    }
    // " -12abc" gives -12. "99999999999" caps at 2147483648 and clamps to 2147483647. "" or "x"
    // gives 0.
    const std::int64_t number = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(number, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

struct alarm_word {
    std::string_view word;
    std::int32_t code;     // what the UPS is asked
    std::int32_t setting;  // what the settings keep
};

// "on_sometime" sounds while the computer runs; shutdown switches it off.
constexpr std::array<alarm_word, 4> kAlarmWords{{
    {"off", 1, valmon::ALARM_OFF},
    {"on", 2, valmon::ALARM_ON},
    {"mute", 3, valmon::ALARM_MUTE},
    {"on_sometime", 2, valmon::ALARM_ON_SOMETIME},
}};

// A word's index is the level asked of the UPS: low 0, medium 1, high 2.
constexpr std::array<std::string_view, 3> kSensitivityWords{"low", "medium", "high"};

void apply_reset(std::string_view /*value*/, setup_state& state) {
    setting_init(daemon_setting);
    // The preferences remain the master copy of their settings: read them again rather than
    // announce defaults they do not hold.
    restoreEnergySaverPerference();
    restoreEnergySaverPerferenceForUUID();
    // Reset always succeeds, and it leaves state.marker as any earlier alarm, self-test or
    // sensitivity line set it.
    state.result = true;
}

void apply_alarm(std::string_view value, setup_state& state) {
    state.marker = setup_marker::alarm;
    // The result stays false unless the UPS takes the word, so lost communication, an unknown word
    // or a refused control all fail.
    state.result = false;
    if (!is_communicating()) {
        return;
    }
    const alarm_word* word = nullptr;
    for (const alarm_word& candidate : kAlarmWords) {
        // Matching ignores case, so "MUTE" mutes.
        if (equals_ignoring_case(value, candidate.word)) {
            word = &candidate;
            break;
        }
    }
    // An unknown word changes nothing, so the setting, the stored file and the UPS stay in step.
    if (word == nullptr) {
        return;
    }
    const bool mute = word->setting == valmon::ALARM_MUTE;
    // Muting a buzzer that is not sounding asks nothing of the UPS.
    if (mute && !ups_data.property.buzzer_state) {
        state.result = true;  // already silent
        return;
    }
    if (!ups_alarm_ctrl(ups_data, word->code)) {
        return;
    }
    // A mute is neither stored as the setting nor recorded as asked, so finish never rolls it
    // back.
    if (!mute) {
        daemon_setting.alarm = word->setting;
        state.alarm_asked = word->setting;
    }
    // alarm_muting is true only after a mute, so any other word that the UPS took clears it.
    ups_data.status.alarm_muting = mute;
    ups_data.property.buzzer_state = word->setting != valmon::ALARM_OFF;
    state.result = true;
}

void apply_diagnostic(std::string_view /*value*/, setup_state& state) {
    state.marker = setup_marker::diagnostic;
    // Without communication the result is false. error_code then reports unsupported if the
    // self-test fields are absent, else lost communication.
    state.result = is_communicating();
    if (!state.result) {
        return;
    }
    // On battery or with a test running nothing starts; the error code says why.
    if (ups_data.status.util_present && ups_data.property.last_diagnostic_result != 5) {
        state.result = ups_diagnostic_ctrl(ups_data, 1);
    }
}

void apply_sensitivity(std::string_view value, setup_state& state) {
    state.marker = setup_marker::sensitivity;
    state.result = false;
    if (!is_communicating()) {
        return;
    }
    std::int32_t level = 0;
    // A word matching none of the three leaves level 0.
    for (std::size_t i = 0; i < kSensitivityWords.size(); ++i) {
        if (equals_ignoring_case(value, kSensitivityWords[i])) {
            level = static_cast<std::int32_t>(i);
        }
    }
    // Only a level that the UPS takes is kept in ups_data.
    if (ups_sensitivity_ctrl(ups_data, level)) {
        ups_data.property.volt_sensitivity = level;
        state.result = true;
    }
}

template <bool daemon_config::*Setting>
void apply_switch(std::string_view value, setup_state& state) {
    daemon_setting.*Setting = is_on(value);
    state.result = true;
}

// Stored as sent: the clamps apply only to what the preferences hold.
template <std::int32_t daemon_config::*Setting>
void apply_number(std::string_view value, setup_state& state) {
    // "15%" stores 15; text with no leading number stores 0.
    daemon_setting.*Setting = parse_number(value);
    state.result = true;
}

// A setting that the UPS also holds where it offers the field.
template <bool daemon_config::*Setting, bool valmon::ups_property::*Property, int Field,
          bool (*Control)(valmon::ups_record&, bool)>
void apply_ups_switch(std::string_view value, setup_state& state) {
    // The setting is kept even when the UPS refuses; only the result fails. Without communication,
    // or without the field, only the setting changes, and the line succeeds.
    const bool on = is_on(value);
    daemon_setting.*Setting = on;
    state.result = true;
    if (!is_communicating() || !valmon::is_property_avail(ups_data.property, Field)) {
        return;
    }
    if (Control(ups_data, on)) {
        ups_data.property.*Property = on;
    } else {
        state.result = false;
    }
}

// A setting whose master copy is the preferences: kept only when pmset took it.
template <bool daemon_config::*Setting, bool (*Request)(bool)>
void apply_pmset_switch(std::string_view value, setup_state& state) {
    const bool on = is_on(value);
    // Unlike apply_ups_switch, a refusal leaves the setting as it was.
    state.result = Request(on);
    if (state.result) {
        daemon_setting.*Setting = on;
    }
}

template <bool daemon_config::*Setting, threshold_group Group>
void apply_group_switch(std::string_view value, setup_state& state) {
    apply_switch<Setting>(value, state);
    // The group is marked even when the value is unchanged, so send_thresholds sends it again.
    state.groups.set(Group);
}

template <std::int32_t daemon_config::*Setting, threshold_group Group>
void apply_group_number(std::string_view value, setup_state& state) {
    apply_number<Setting>(value, state);
    state.groups.set(Group);
}

// Keys are unique and matched exactly, case included, so the order of rows does not change which
// one is found.
constexpr std::array<setup_key, 17> kSetupKeys{{
    {"reset", apply_reset},
    {"alarm", apply_alarm},
    {"diagnostic", apply_diagnostic},
    {"sensitivity", apply_sensitivity},
    {"auto_off_in_shutdown", apply_switch<&daemon_config::auto_off_in_shutdown>},
    {"off_delay_in_shutdown", apply_number<&daemon_config::off_delay_in_shutdown>},
    {"mute_in_shutdown", apply_switch<&daemon_config::mute_in_shutdown>},
    {"auto_restart",
     apply_ups_switch<&daemon_config::auto_restart, &valmon::ups_property::auto_restart,
                      valmon::FIELD_AUTO_RESTART, ups_auto_restart>},
    {"force_reboot",
     apply_ups_switch<&daemon_config::force_reboot, &valmon::ups_property::force_reboot,
                      valmon::FIELD_FORCE_REBOOT, ups_force_reboot>},
    // With a "d", unlike CONFIG's "hibernate_in_sleep".
    {"hibernated_in_sleep",
     apply_pmset_switch<&daemon_config::hibernate_in_sleep, request_sleep_change_to_hibernate>},
    {"auto_startup_os",
     apply_pmset_switch<&daemon_config::auto_startup_os, request_auto_startup_os>},
    {"low_batt_sd_os",
     apply_group_switch<&daemon_config::low_battery_shutdown_os, GROUP_LOW_BATTERY>},
    {"low_batt_sd_os_thr",
     apply_group_number<&daemon_config::low_battery_shutdown_os_threshold, GROUP_LOW_BATTERY>},
    {"low_runtime_sd_os",
     apply_group_switch<&daemon_config::low_runtime_shutdown_os, GROUP_LOW_RUNTIME>},
    {"low_runtime_sd_os_thr",
     apply_group_number<&daemon_config::low_runtime_shutdown_os_threshold, GROUP_LOW_RUNTIME>},
    {"power_outage_sd_os",
     apply_group_switch<&daemon_config::power_outage_shutdown_os, GROUP_POWER_OUTAGE>},
    {"power_outage_sd_os_thr",
     apply_group_number<&daemon_config::power_outage_shutdown_os_threshold, GROUP_POWER_OUTAGE>},
}};

}  // namespace

// A key that differs only in case finds nothing, and get_setup_result ignores that line.
const setup_key* find_setup_key(std::string_view key) {
    for (const setup_key& row : kSetupKeys) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

bool is_communicating() {
    // Every state except UPS_STATE_COMM_LOST counts as communicating.
    return ups_data.status.state != valmon::UPS_STATE_COMM_LOST;
}

}  // namespace valmond
