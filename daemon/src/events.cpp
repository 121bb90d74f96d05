#include "daemon/src/events.h"

#include <chrono>

#include "daemon/src/config.h"
#include "daemon/src/daemon.h"
#include "daemon/src/daemon_loop.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/diagnostic.h"
#include "daemon/src/log.h"
#include "daemon/src/power_condition.h"
#include "daemon/src/preference.h"
#include "daemon/src/protocol.h"
#include "daemon/src/reconnect_pause.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/shutdown.h"
#include "daemon/src/timers.h"
#include "daemon/src/ups_data.h"
#include "daemon/src/watthour.h"

namespace valmond {

bool g_utility_failed = false;

namespace {

using valmon::UPS_STATE_COMM_LOST;
using valmon::UPS_STATE_NORMAL;
using valmon::UPS_STATE_POWER_FAILURE;

void raise_if_changed(int id, std::int64_t old_value, std::int64_t new_value) {
    if (old_value != new_value) {
        status_property_changed.set(id);
    }
}

void utility_failed() {
    g_utility_failed = true;
    record_log(log_strings[3]);
    status_event_update(UPS_STATE_POWER_FAILURE);
}

void utility_restored() {
    ups_data.status.alarm_muting = false;
    g_utility_failed = false;
    record_log(log_strings[4]);
    status_event_update(UPS_STATE_NORMAL);
}

void utility_updated(std::int64_t old_value, std::int64_t new_value) {
    if (old_value != 0 && new_value == 0) {
        utility_failed();
    } else if (old_value == 0 && new_value != 0) {
        utility_restored();
    }
    monitor_voltage_condition();
}

// A UPS found already on battery stays a power failure: the outage is not over because the
// connection is new. The failure is latched and logged if nothing has reported it yet.
std::int32_t state_at_establishment() {
    if (ups_data.status.util_present) {
        return UPS_STATE_NORMAL;
    }
    if (!g_utility_failed) {
        g_utility_failed = true;
        record_log(log_strings[3]);
    }
    return UPS_STATE_POWER_FAILURE;
}

// Each step runs regardless of the others, except that values are read back only from defaults
// that are in place.
void sync_energy_saver() {
    if (restoreDefaultPlistUPS()) {
        restoreEnergySaverPerference();
    }
    if (restoreDefaultPlistUPSForUUID()) {
        restoreEnergySaverPerferenceForUUID();
        correctUPSThresholdPerference();
    }
}

void communication_established() {
    note_connection_established();
    status_event_update(state_at_establishment());
    init();
    oncommunicate_establish();
    onnotice_changed(NOTICE_STATUS);
    start_timertask(TIMER_WATT, 60.0);
    // A shutdown under way goes on; the monitor would trip it a second time.
    if (daemon_setting.show_shutdown_os_option && !shutdown_in_progress()) {
        start_timertask(TIMER_MONITOR_POWER_EVENT, 3.0);
    }
    sync_energy_saver();
    start_timertask(TIMER_MONITOR_PLIST_EVENT, 30.0);
    // The thresholds are looked at before the loop turns: an input failure already waiting
    // would otherwise end a UPS's every connection before its first check.
    fire_timertask_now(TIMER_MONITOR_POWER_EVENT);
}

void communication_lost() {
    note_connection_lost();
    status_event_update(UPS_STATE_COMM_LOST);
    stop_timertask(TIMER_WATT);
    if (daemon_setting.show_shutdown_os_option) {
        stop_timertask(TIMER_MONITOR_POWER_EVENT);
    }
    stop_timertask(TIMER_MONITOR_PLIST_EVENT);
    store_watthour();
    ups_cleanup(ups_data);
    onnotice_changed(NOTICE_STATUS);
    // Registration anew, so the next appearance of the UPS reconnects.
    start_timertask(TIMER_DEV_REG, 0.0);
}

void communication_updated(std::int64_t old_value, std::int64_t new_value) {
    ups_data.status.comm_lost = new_value != 0;
    if (old_value != 0 && new_value == 0) {
        communication_established();
    } else if (old_value == 0 && new_value != 0) {
        communication_lost();
    }
}

}  // namespace

void onstatus_updated(int id, std::int64_t old_value, std::int64_t new_value) {
    switch (id) {
        case valmon::FIELD_UTIL_PRESENT:
            utility_updated(old_value, new_value);
            break;
        case valmon::FIELD_BATT_CHARGING:
        case valmon::FIELD_BATT_DISCHARGING:
        case valmon::FIELD_UTIL_VOLT:
            monitor_voltage_condition();
            break;
        case valmon::FIELD_COMM_LOST:
            communication_updated(old_value, new_value);
            break;
        case valmon::FIELD_PWR_CONDITION:
            ups_data.status.pwr_condition = static_cast<std::int32_t>(new_value);
            break;
        case valmon::FIELD_LAST_DIAGNOSTIC_RESULT:
            monitor_diagnostic_result();
            break;
        default:
            break;
    }
    // After the work above: a communication change's push carries the new state, and the
    // communication line follows in the next push.
    raise_if_changed(id, old_value, new_value);
}

void oncommunicate_establish() {
    stop_timertask(TIMER_DEV_CONNECT);
    if (is_alone_mode()) {
        return;
    }
    keep_or_cancel_ups_turn_off();
    apply_alarm_setting();
}

void apply_alarm_setting() {
    const std::int32_t alarm = daemon_setting.alarm;
    ups_alarm_ctrl(ups_data, alarm == valmon::ALARM_ON_SOMETIME ? valmon::ALARM_ON : alarm);
}

std::int32_t status_event_update(std::int32_t state) {
    const std::int32_t previous = ups_data.status.state;
    ups_data.status.state = state;
    raise_if_changed(valmon::FIELD_STATE, previous, state);
    return previous;
}

void last_power_event_update(int id, std::int64_t old_value, std::int64_t new_value) {
    valmon::ups_property& property = ups_data.property;
    switch (id) {
        case valmon::FIELD_LAST_POWER_EVENT:
            property.last_power_event = static_cast<std::int32_t>(new_value);
            break;
        case valmon::FIELD_LAST_POWER_EVENT_DATE:
            property.last_power_event_date = new_value;
            break;
        case valmon::FIELD_LAST_POWER_EVENT_DURING:
            property.last_power_event_during = static_cast<std::int32_t>(new_value);
            break;
        default:
            return;
    }
    raise_if_changed(id, old_value, new_value);
}

void test_result_update(int id, std::int64_t old_value, std::int64_t new_value) {
    valmon::ups_property& property = ups_data.property;
    switch (id) {
        case valmon::FIELD_LAST_DIAGNOSTIC_RESULT:
            property.last_diagnostic_result = static_cast<std::int32_t>(new_value);
            break;
        case valmon::FIELD_LAST_DIAGNOSTIC_DATE:
            property.last_diagnostic_date = new_value;
            break;
        default:
            return;
    }
    raise_if_changed(id, old_value, new_value);
}

std::int64_t current_epoch_seconds() {
    const valmon::runloop::RunLoop* loop = daemon_loop_or_null();
    const auto now = loop != nullptr ? loop->clock().wall() : std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

}  // namespace valmond
