#include "daemon/src/power_condition.h"

#include "daemon/src/dev/dev_cache.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/events.h"
#include "daemon/src/ups_data.h"

namespace valmond {
namespace {

struct condition_state {
    int g_previous_volt_condition{VOLT_CONDITION_NORMAL};
    int g_first_volt_condition{0};  // the open event's first condition; 0: none open
    std::int64_t g_first_volt_condition_date{0};
    int g_pwf_fail_restore_err_count{0};  // on battery, no utility, input voltage present
    int g_volt_condition_err_count{0};    // on battery while utility is present and no test runs
    bool g_old_util_present{false};
    bool g_tmp_batt_testing{false};
    bool g_diagnostic_restored{false};  // a self-test ended during this on-battery episode
};

condition_state g_state;

constexpr std::int32_t kBlackoutBelowMv = 60000;
constexpr std::int32_t kHighRatingAboveMv = 200999;  // 201 V and up: a 230 V class UPS

int on_line_condition(const valmon::ups_status& status) {
    g_state.g_volt_condition_err_count = 0;
    g_state.g_pwf_fail_restore_err_count = 0;
    g_state.g_diagnostic_restored = false;
    if (is_status_avail(status, valmon::FIELD_BUCK) && status.buck) {
        return VOLT_CONDITION_BUCK;
    }
    if (is_status_avail(status, valmon::FIELD_BOOST) && status.boost) {
        return VOLT_CONDITION_BOOST;
    }
    return VOLT_CONDITION_NORMAL;
}

// On battery without utility. The low test waits for the second evaluation of the episode: the
// input voltage is still falling when the UPS first switches over.
int outage_condition(const valmon::ups_record& ups, int prev) {
    const valmon::ups_status& status = ups.status;
    const valmon::ups_property& property = ups.property;
    if (status.util_volt < kBlackoutBelowMv) {
        return VOLT_CONDITION_BLACKOUT;
    }
    const int volts = status.util_volt / 1000;
    const int margin = property.input_ratting_volt > kHighRatingAboveMv ? 10 : 5;
    // Without a transfer point there is nothing to compare with.
    const bool has_low = is_property_avail(property, valmon::FIELD_LOW_VOLT_TRANSFER);
    const bool has_high = is_property_avail(property, valmon::FIELD_HIGH_VOLT_TRANSFER);
    int condition = prev;
    if (has_low && g_state.g_pwf_fail_restore_err_count > 0 &&
        volts - margin < property.low_volt_transfer / 1000) {
        condition = VOLT_CONDITION_LOW;
    } else if (has_high && volts + margin > property.high_volt_transfer / 1000) {
        condition = VOLT_CONDITION_HIGH;
    }
    ++g_state.g_pwf_fail_restore_err_count;
    return condition;
}

// On battery while the UPS says utility is present: a self-test, or a UPS that failed over
// without reporting the outage.
int discharging_on_utility_condition(valmon::ups_record& ups, int prev) {
    std::int32_t result = 6;
    ups_diagnostic_result(ups, result);
    if (result == 5) {
        g_state.g_tmp_batt_testing = true;
        return VOLT_CONDITION_NORMAL;
    }
    if (!g_state.g_old_util_present) {
        g_state.g_tmp_batt_testing = false;
        return prev;
    }
    if (g_state.g_tmp_batt_testing) {
        g_state.g_diagnostic_restored = true;
    }
    const int condition = g_state.g_diagnostic_restored && g_state.g_volt_condition_err_count > 2
                              ? VOLT_CONDITION_BLACKOUT
                              : prev;
    ++g_state.g_volt_condition_err_count;
    g_state.g_tmp_batt_testing = false;
    return condition;
}

void record_open_event() {
    const valmon::ups_property& property = ups_data.property;
    last_power_event_update(valmon::FIELD_LAST_POWER_EVENT, property.last_power_event,
                            g_state.g_first_volt_condition);
    last_power_event_update(valmon::FIELD_LAST_POWER_EVENT_DATE, property.last_power_event_date,
                            g_state.g_first_volt_condition_date);
}

bool open_event_recorded() {
    return g_state.g_first_volt_condition_date == ups_data.property.last_power_event_date;
}

void abnormal_condition(int c, int p) {
    if (g_state.g_first_volt_condition == 0) {
        g_state.g_first_volt_condition = c;
        g_state.g_first_volt_condition_date = current_epoch_seconds();
        last_power_event_update(valmon::FIELD_LAST_POWER_EVENT_DURING,
                                ups_data.property.last_power_event_during, 0);
    }
    // A low voltage counts once seen twice in a row, or when a blackout follows it at once.
    const bool record = (c == VOLT_CONDITION_LOW && p == VOLT_CONDITION_LOW) ||
                        (c != VOLT_CONDITION_LOW && p == VOLT_CONDITION_NORMAL) ||
                        (c == VOLT_CONDITION_BLACKOUT && p == VOLT_CONDITION_LOW);
    if (!record || open_event_recorded()) {
        return;
    }
    if (c == VOLT_CONDITION_BLACKOUT && p == VOLT_CONDITION_LOW) {
        g_state.g_first_volt_condition = VOLT_CONDITION_BLACKOUT;
    }
    record_open_event();
    store_dev_location(ups_data);
}

void condition_ended(int p) {
    if (p == VOLT_CONDITION_LOW && !open_event_recorded()) {
        record_open_event();
    }
    const std::int64_t during = current_epoch_seconds() - ups_data.property.last_power_event_date;
    last_power_event_update(valmon::FIELD_LAST_POWER_EVENT_DURING,
                            ups_data.property.last_power_event_during,
                            static_cast<std::int32_t>(during));
    store_dev_location(ups_data);
    g_state.g_first_volt_condition = 0;
    g_state.g_first_volt_condition_date = 0;
}

// A UPS without a discharging bit runs on its battery whenever it reports mains absent;
// otherwise its outages would never show.
bool on_battery(const valmon::ups_status& status) {
    if (status.batt_discharging) {
        return true;
    }
    return !is_status_avail(status, valmon::FIELD_BATT_DISCHARGING) &&
           is_status_avail(status, valmon::FIELD_UTIL_PRESENT) && !status.util_present;
}

}  // namespace

void monitor_voltage_condition() {
    valmon::ups_status& status = ups_data.status;
    const int prev = g_state.g_previous_volt_condition;
    int condition = prev;
    if (!on_battery(status)) {
        condition = on_line_condition(status);
    } else if (!status.util_present) {
        condition = outage_condition(ups_data, prev);
    } else {
        condition = discharging_on_utility_condition(ups_data, prev);
    }
    g_state.g_old_util_present = status.util_present;
    // An open event not yet recorded is looked at again.
    if (condition != prev || (condition != VOLT_CONDITION_NORMAL && !open_event_recorded())) {
        voltage_condition_changed(condition);
    }
    g_state.g_previous_volt_condition = condition;
    if (status.pwr_condition != condition) {
        status.pwr_condition = condition;
        status_property_changed.set(valmon::FIELD_PWR_CONDITION);
    }
}

void voltage_condition_changed(int condition) {
    const int prev = g_state.g_previous_volt_condition;
    if (condition != VOLT_CONDITION_NORMAL) {
        abnormal_condition(condition, prev);
    } else {
        condition_ended(prev);
    }
}

void reset_power_condition() {
    g_state = condition_state{};
}

}  // namespace valmond
