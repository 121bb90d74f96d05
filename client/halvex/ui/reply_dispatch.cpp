/*
 * Turns the parser's records into calls on the delegate, one routine per message kind as chosen by
 * dispatch_reply. update_summary does the most work. It reads the status, property and config
 * records the protocol holds and folds this message into the fields reported so far on the
 * connection. It then applies the live values before the property values and clears the
 * per-message availability flags, so the next message shows only its own fields.
 * update_configuration mirrors the daemon config into the settings controls. update_version and
 * update_energy set the restored flags that the start-up polling checks, and update_energy also
 * feeds the chart. Losing the UPS sends the delegate back to polling.
 */
#include "client/halvex/ui/reply_dispatch.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "client/halvex/core/summary_rows.h"
#include "client/halvex/core/summary_text.h"
#include "client/halvex/ui/chart_day.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "common/field_id.h"

namespace valmon::halvex {

namespace {

// The name sits in a fixed array that may fill it without a NUL. strnlen stops at the array's
// size, so a full array gives its whole length and a shorter name stops at its first NUL.
std::string_view model_text(const ups_property& property) {
    return {property.model_name.data(),
            strnlen(property.model_name.data(), property.model_name.size())};
}

// Utility just failed with the alarm on: the mute item appears; utility back: it goes.
void mute_item_on_utility_change(halvexAppDelegate& delegate, const ups_status& status,
                                 const daemon_config& config) {
    // old_util_present still holds the previous message's value here, because apply_status_values
    // updates it only after this call. Calling this later would never see a change.
    if (status.old_util_present && !status.util_present && config.alarm == ALARM_ON) {
        delegate.setMuteItemState(1);
    } else if (!status.old_util_present && status.util_present) {
        delegate.setMuteItemState(0);
    }
}

void apply_alarm(halvexAppDelegate& delegate, const ups_status& status,
                 const ups_property& property, daemon_config& config, response_kind kind) {
    const bool alarm_on = status.alarm_muting || property.buzzer_state;
    if (property.buzzer_state && !status.util_present) {
        delegate.setMuteItemState(1);
        delegate.setMuteItemState(status.alarm_muting || delegate.isClickMute() ? 2 : 3);
    } else {
        delegate.setMuteItemState(0);
        delegate.resetClickMute();
    }
    // row is the alarm control's index and also the index into kAlarmForRow below, so the two must
    // keep the same order. With the alarm off, row stays 0 and the cached config becomes
    // ALARM_OFF, whatever it held before.
    int row = alarm_on ? 1 : 0;
    if (alarm_on) {
        if (config.alarm == ALARM_ON || kind == RESPONSE_STATUS_PUSH) {
            if (config.mute_in_shutdown) {
                delegate.setMuteUPSAfterShutdown(true);
            }
            delegate.setMuteUPSAfterShutdownEnable(true);
        } else if (config.alarm == ALARM_ON_SOMETIME) {
            row = 2;
        }
    } else {
        delegate.setMuteUPSAfterShutdown(false);
        delegate.setMuteUPSAfterShutdownEnable(false);
    }
    delegate.setAlarm(row);
    // A push with the alarm on thus turns a cached "on while the computer runs" into "on".
    constexpr int kAlarmForRow[] = {ALARM_OFF, ALARM_ON, ALARM_ON_SOMETIME};
    config.alarm = kAlarmForRow[row];
}

void apply_rating(halvexAppDelegate& delegate, const ups_property& property,
                  const reported_fields& reported) {
    delegate.setRatingPower(reported_rating_va(property, reported),
                            reported_rating_watts(property, reported));
}

// A new event (its kind or its date in this message) without a duration has none yet: the old
// event's must not stay beside it. A STATUS reply holds the whole event, so what it lacks is gone.
void forget_old_event_details(halvexAppDelegate& delegate, const ups_property& property,
                              response_kind kind) {
    // Example: a STATUS reply with only the event field gives new_event true and during false, so
    // the old duration is forgotten. With event true and date false, the second argument is true
    // as well.
    const bool event = is_property_avail(property, FIELD_LAST_POWER_EVENT);
    const bool date = is_property_avail(property, FIELD_LAST_POWER_EVENT_DATE);
    const bool during = is_property_avail(property, FIELD_LAST_POWER_EVENT_DURING);
    const bool new_event = event || date;
    delegate.forgetLastBatteryCause(new_event && !during,
                                    kind == RESPONSE_STATUS && event && !date);
}

// The live values of this message. What the UPS reports is read with what it reported earlier on
// this connection: the battery state with both flags, the load's watts with the rating.
void apply_status_values(halvexAppDelegate& delegate, ups_status& status,
                         const ups_property& property, const daemon_config& config,
                         const reported_fields& reported) {
    if (is_property_avail(property, FIELD_MODEL_NAME)) {
        delegate.setModelName(model_text(property));
    }
    if (is_status_avail(status, FIELD_PWR_CONDITION)) {
        delegate.setPowerCondition(status.pwr_condition);
    }
    if (is_status_avail(status, FIELD_UTIL_PRESENT)) {
        mute_item_on_utility_change(delegate, status, config);
        status.old_util_present = status.util_present;
    }
    if (is_status_avail(status, FIELD_BATT_CHARGING) ||
        is_status_avail(status, FIELD_BATT_DISCHARGING) ||
        is_status_avail(status, FIELD_BATT_CAPACITY)) {
        // The percent is given only once the UPS has reported capacity on this connection. A
        // charging flag alone passes nullopt.
        const std::optional<int> percent = reported.has(FIELD_BATT_CAPACITY)
                                               ? std::optional<int>{status.batt_capacity}
                                               : std::nullopt;
        delegate.setBatteryCapacity(percent, known_battery_state(status, reported));
    }
    if (is_status_avail(status, FIELD_REMAIN_RUNTIME)) {
        delegate.setRunTime(status.remain_runtime);
    }
    // This also runs when a new watt rating arrives while the load was reported earlier, so the
    // watts are computed again with the new rating.
    if (is_status_avail(status, FIELD_PERCENT_LOAD) ||
        (reported.has(FIELD_PERCENT_LOAD) &&
         is_property_avail(property, FIELD_OUTPUT_RATTING_WATT))) {
        // A negative rating stands for one not known, and the watts then show as -1. The rating is
        // scaled by 1000 to match percent_load.
        const int rating = reported_rating_watts(property, reported);
        // Integer division truncates the shown percent: 45678 shows as 45.
        delegate.setLoad(rating < 0 ? -1 : load_watts(status.percent_load, rating * 1000),
                         status.percent_load / 1000);
    }
}

void apply_property_values(halvexAppDelegate& delegate, const ups_status& status,
                           const ups_property& property, daemon_config& config, response_kind kind,
                           const reported_fields& reported) {
    if (is_property_avail(property, FIELD_OUTPUT_RATTING_WATT) ||
        is_property_avail(property, FIELD_APPARENT_POWER)) {
        apply_rating(delegate, property, reported);
    }
    // Runs before setLastBatteryCause, so new details land on a cleared event rather than beside
    // the old one's duration.
    forget_old_event_details(delegate, property, kind);
    if (is_property_avail(property, FIELD_LAST_POWER_EVENT) ||
        is_property_avail(property, FIELD_LAST_POWER_EVENT_DATE) ||
        is_property_avail(property, FIELD_LAST_POWER_EVENT_DURING)) {
        // A duration or date missing from this message is passed as 0.
        delegate.setLastBatteryCause(property.last_power_event,
                                     is_property_avail(property, FIELD_LAST_POWER_EVENT_DURING)
                                         ? property.last_power_event_during
                                         : 0,
                                     is_property_avail(property, FIELD_LAST_POWER_EVENT_DATE)
                                         ? property.last_power_event_date
                                         : 0);
    }
    if (is_property_avail(property, FIELD_LAST_DIAGNOSTIC_RESULT)) {
        delegate.setTestResult(property.last_diagnostic_result,
                               is_property_avail(property, FIELD_LAST_DIAGNOSTIC_DATE)
                                   ? property.last_diagnostic_date
                                   : 0);
    }
    if (is_property_avail(property, FIELD_BUZZER_STATE)) {
        apply_alarm(delegate, status, property, config, kind);
    }
    if (is_property_avail(property, FIELD_VOLT_SENSITIVITY)) {
        delegate.setSensitivity(property.volt_sensitivity);
    }
    if (is_property_avail(property, FIELD_FORCE_REBOOT)) {
        delegate.setFeatureItemHidden(2, false);
    }
    if (is_property_avail(property, FIELD_OFF_DELAY_SUPPORTED)) {
        delegate.changeDelayOffList();
        // Only the shown value is clamped, and the config is left as it is. A configured 5 shows
        // as 2 when the UPS cannot delay its off.
        delegate.setDelayOffUPS(property.off_delay_supported
                                    ? config.off_delay_in_shutdown
                                    : std::min(config.off_delay_in_shutdown, 2));
    }
}

// "yyyymmdd" as 00:00 UTC of that day; invalid when it is shorter or names no day.
QDateTime oldest_energy_day(const std::string& min_date) {
    // Characters past the eighth are ignored. Non-digits read as 0 through toInt, which names no
    // valid day and gives an invalid QDateTime.
    if (min_date.size() < 8) {
        return {};
    }
    const QString text = QString::fromLatin1(min_date.data(), 8);
    const QDate day(text.mid(0, 4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    return day.isValid() ? QDateTime(day, QTime(0, 0), Qt::UTC) : QDateTime();
}

QStringList to_string_list(const std::vector<std::string>& values) {
    QStringList list;
    list.reserve(qsizetype(values.size()));
    for (const std::string& value : values) {
        list.append(QString::fromStdString(value));
    }
    return list;
}

// The push's date and totals, up to the first one never received.
QStringList energy_push_values(const energy_data& energy) {
    QStringList list;
    const std::pair<bool, const std::string*> items[] = {{energy.has_update, &energy.update},
                                                         {energy.has_day, &energy.day},
                                                         {energy.has_month, &energy.month},
                                                         {energy.has_year, &energy.year}};
    // Stopping at the first gap keeps each value in its place. With update and day present, month
    // missing and year present, only two values go, and the year is dropped.
    for (const auto& [has, value] : items) {
        if (!has) {
            break;
        }
        list.append(QString::fromStdString(*value));
    }
    return list;
}

}  // namespace

void update_summary(halvexAppDelegate& delegate, response_kind kind) {
    ipcProtocol& protocol = *delegate.getIpcProtocol();
    ups_status& status = *protocol.getStatus();
    ups_property& property = *protocol.getProperty();
    daemon_config& config = *protocol.getConfig();

    // Only the first comm-lost message while communication is ready resets the UI and restarts
    // polling. Repeats just return.
    if (status.state == static_cast<std::uint32_t>(UPS_STATE_COMM_LOST)) {
        // The UPS stopped answering: back to connecting, with the start-up requests again.
        if (delegate.isCommunicationReady()) {
            delegate.setDaemonState(3);
            delegate.setCommunicationReady(false);
            delegate.clearUI();
            delegate.pollingStatus();
        }
        return;
    }

    reported_fields& reported = delegate.reportedFields();
    // The reported fields take this message first, so the apply steps below read both this message
    // and what came earlier.
    reported.take(status, property);
    apply_status_values(delegate, status, property, config, reported);
    apply_property_values(delegate, status, property, config, kind, reported);

    // The first STATUS reply with the UPS connected completes the status, whatever subset of
    // values the UPS reports: what it does not report shows nowhere.
    if (!delegate.isStatusRestored() && kind == RESPONSE_STATUS) {
        delegate.setStatusRestored(true);
        if (delegate.isKeyUnlocked()) {
            delegate.enableConfigItems(true);
        }
    }
    if (delegate.isStatusRestored()) {
        delegate.showReportedRows();
    }
    // Clearing the availability flags last lets each apply step above test them. Without the
    // reset, the next message would replay this one's fields.
    reset_property_avail(property);
    reset_status_avail(status);
}

void dispatch_reply(halvexAppDelegate& delegate, refresh_routine routine, response_kind kind) {
    switch (routine) {
        case refresh_routine::summary:
            update_summary(delegate, kind);
            break;
        case refresh_routine::configuration:
            update_configuration(delegate, kind);
            break;
        case refresh_routine::version:
            update_version(delegate, kind);
            break;
        case refresh_routine::energy:
            update_energy(delegate, kind);
            break;
        // Nothing to refresh: the message was parsed, but no page shows it.
        case refresh_routine::none:
            break;
    }
}

void update_configuration(halvexAppDelegate& delegate, response_kind kind) {
    const daemon_config& config = *delegate.getIpcProtocol()->getConfig();
    int row = 0;
    if (config.alarm == ALARM_ON) {
        row = 1;
    } else if (config.alarm == ALARM_ON_SOMETIME) {
        // In alone mode, "on sometime" has no row of its own and shows as on.
        row = delegate.isAloneMode() ? 1 : 2;
    }
    delegate.setAlarm(row);
    // Mute after shutdown is shown only for row 1. Otherwise it shows as false whatever the config
    // holds.
    delegate.setMuteUPSAfterShutdown(row == 1 ? config.mute_in_shutdown : false);

    delegate.setTurnOffUPS(config.auto_off_in_shutdown);
    delegate.setDelayOffUPS(config.off_delay_in_shutdown);
    delegate.setAutoTurnOnUPS(config.auto_restart);
    delegate.setForceUPSReboot(config.force_reboot);
    delegate.setAutoStartupOS(config.auto_startup_os);
    delegate.setHibernateInSleep(config.hibernate_in_sleep);
    delegate.setShowShutdownOsOption(config.show_shutdown_os_option);
    delegate.setShutdownOsTriggers(config);

    // Only a CONFIG reply completes the configuration, and it enables the config items without
    // checking the key.
    if (!delegate.isConfigRestored() && kind == RESPONSE_CONFIG) {
        delegate.setConfigRestored(true);
        delegate.enableConfigItems(true);
    }
}

void update_version(halvexAppDelegate& delegate, response_kind /*kind*/) {
    delegate.setUpgradeState(delegate.getIpcProtocol()->getVersionInfo()->compatible);
    // Any version reply completes the version, whatever its kind.
    if (!delegate.isVersionRestored()) {
        delegate.setVersionRestored(true);
    }
}

void update_energy(halvexAppDelegate& delegate, response_kind kind) {
    const energy_data& energy = *delegate.getIpcProtocol()->getEnergyData();
    plotViewControl& chart = *delegate.getPlotViewControl();
    if (kind == RESPONSE_ENERGY_PUSH) {
        // A push carries only the date and totals, so it updates the plot and never touches the
        // picker or the restored flag.
        chart.updatePlotData(energy_push_values(energy));
        return;
    }
    if (energy.item != ENERGY_ITEM_MIN_DATE) {
        // Any item other than the minimum date is taken as a chart period, with the item's number
        // used as its ChartPeriod.
        chart.responsePeriodData(static_cast<ChartPeriod>(energy.item),
                                 to_string_list(energy.array));
        return;
    }
    // A date too short leaves the chart alone and the flag clear: the polling asks again.
    const QDateTime oldest = oldest_energy_day(energy.min_date);
    if (!oldest.isValid()) {
        return;
    }
    // Today is the local date, as the daemon keeps its history; a saved pick is a chart day.
    const day_value today = local_day(std::time(nullptr));
    // A date the user picked earlier is kept across replies. Otherwise the picker starts at today.
    const day_value picked = delegate.getEnergyPickerDate().isValid()
                                 ? dayOfDate(delegate.getEnergyPickerDate())
                                 : today;
    chart.initPickerDateFromDate(picked, dayOfDate(oldest), today);
    if (!delegate.isEnergyRestored()) {
        delegate.setEnergyRestored(true);
    }
}

}  // namespace valmon::halvex
