/*
 * Follows the UPS's battery self-test across evaluations of its reported result.
 * monitor_diagnostic_result turns a change between in-progress and not into a start or an end. A
 * start records in-progress and a battery-test power event; an end decides the final result and
 * the event's duration. Separately, a test that was requested or seen starting is followed until a
 * final result comes, or until three no-test readings in a row decide it. All of this lives in
 * g_state, which reset_diagnostic_tracking clears.
 */
#include "daemon/src/diagnostic.h"

#include "daemon/src/dev/dev_cache.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/events.h"
#include "daemon/src/ups_data.h"

namespace valmond {
namespace {

struct diagnostic_state {
    bool g_old_batt_testing{false};         // the previous evaluation saw a test in progress
    bool g_diagnostic_is_requested{false};  // a test is followed until its result is decided
    int g_count_diagnostic{0};              // readings of "no test" in a row while followed
};

diagnostic_state g_state;

// Three readings of "no test" in a row decide a followed test.
constexpr int kNoTestReadingsBeforeDecision = 2;

// Stores the result and the date together, each raising its change flag only when it differs.
void store_result(std::int32_t result) {
    valmon::ups_property& property = ups_data.property;
    test_result_update(valmon::FIELD_LAST_DIAGNOSTIC_RESULT, property.last_diagnostic_result,
                       result);
    test_result_update(valmon::FIELD_LAST_DIAGNOSTIC_DATE, property.last_diagnostic_date,
                       current_epoch_seconds());
}

void test_started() {
    // A test the UPS started on its own is followed like a requested one.
    g_state.g_diagnostic_is_requested = true;
    const valmon::ups_property& property = ups_data.property;
    const std::int64_t now = current_epoch_seconds();
    test_result_update(valmon::FIELD_LAST_DIAGNOSTIC_RESULT, property.last_diagnostic_result,
                       DIAGNOSTIC_IN_PROGRESS);
    test_result_update(valmon::FIELD_LAST_DIAGNOSTIC_DATE, property.last_diagnostic_date, now);
    last_power_event_update(valmon::FIELD_LAST_POWER_EVENT, property.last_power_event,
                            POWER_EVENT_BATTERY_TEST);
    last_power_event_update(valmon::FIELD_LAST_POWER_EVENT_DATE, property.last_power_event_date,
                            now);
    store_dev_location(ups_data);
}

void test_ended(std::int32_t result) {
    decide_diagnostic_result(result);
    g_state.g_diagnostic_is_requested = false;
    const valmon::ups_property& property = ups_data.property;
    // Measured from the date test_started gave the power event: a test started at 1000 and ended
    // at 1090 gives 90 seconds.
    const std::int64_t during = current_epoch_seconds() - property.last_power_event_date;
    last_power_event_update(valmon::FIELD_LAST_POWER_EVENT_DURING, property.last_power_event_during,
                            static_cast<std::int32_t>(during));
}

void stop_following(std::int32_t result) {
    decide_diagnostic_result(result);
    g_state.g_diagnostic_is_requested = false;
    g_state.g_count_diagnostic = 0;
}

// A followed test whose start the UPS may never have shown.
void follow_test(std::int32_t result) {
    if (result == DIAGNOSTIC_IN_PROGRESS) {
        return;
    }
    if (result != DIAGNOSTIC_NONE) {
        stop_following(result);
        return;
    }
    // Counts 0 and 1 are stepped on the first two no-test readings; the third reading finds 2 and
    // decides.
    if (g_state.g_count_diagnostic < kNoTestReadingsBeforeDecision) {
        ++g_state.g_count_diagnostic;
        return;
    }
    stop_following(DIAGNOSTIC_NONE);
}

}  // namespace

void request_diagnostic() {
    g_state.g_diagnostic_is_requested = true;
}

void monitor_diagnostic_result() {
    const valmon::ups_property& property = ups_data.property;
    if (!is_property_avail(property, valmon::FIELD_LAST_DIAGNOSTIC_RESULT) ||
        !is_property_avail(property, valmon::FIELD_LAST_DIAGNOSTIC_DATE)) {
        return;
    }
    std::int32_t result = DIAGNOSTIC_NONE;
    // A failed read leaves g_old_batt_testing as it was, so the next good read still sees the
    // edge.
    if (!ups_diagnostic_result(ups_data, result)) {
        return;
    }
    const bool testing = result == DIAGNOSTIC_IN_PROGRESS;
    if (testing && !g_state.g_old_batt_testing) {
        test_started();
    } else if (!testing && g_state.g_old_batt_testing) {
        test_ended(result);
    }
    // This runs after the edge handling, and test_ended has already cleared the request, so an
    // ending test is decided once and its count is reset here.
    if (g_state.g_diagnostic_is_requested) {
        follow_test(result);
    } else {
        g_state.g_count_diagnostic = 0;
    }
    g_state.g_old_batt_testing = testing;
}

void decide_diagnostic_result(std::int32_t result) {
    if (result == DIAGNOSTIC_IN_PROGRESS) {
        return;
    }
    std::int32_t stored = result;
    if (result == DIAGNOSTIC_NONE) {
        // No result at all: passed, unless the UPS ran on battery for an outage, not a test.
        const valmon::ups_status& status = ups_data.status;
        stored =
            status.batt_discharging && !status.util_present ? DIAGNOSTIC_NONE : DIAGNOSTIC_PASSED;
    } else {
        // Any result other than none also passes 0 to ups_diagnostic_ctrl before it is stored.
        ups_diagnostic_ctrl(ups_data, 0);
    }
    store_result(stored);
    store_dev_location(ups_data);
}

void reset_diagnostic_tracking() {
    g_state = diagnostic_state{};
}

}  // namespace valmond
