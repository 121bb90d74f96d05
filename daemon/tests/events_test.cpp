/*
 * Drives the daemon's status event handling through the event fixture. Readings and connection
 * attempts go in through the callbacks. The tests then check the latched utility state, the UPS
 * state, the per-field change flags, the log's fixed messages, the timers, the fake driver's calls
 * and the STATUS_PUSH text the user client receives. Establishment logs, configures the UPS, swaps
 * the connect timer for the monitoring ones and resets the monitoring state. Loss stops those
 * timers, stores the running hour, cleans up and schedules registration again.
 */
#include "daemon/src/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "daemon/src/power_condition.h"
#include "daemon/src/watthour.h"
#include "daemon/tests/event_fixture.h"

namespace valmond::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each message begins at the tab because log_messages cuts each line's time stamp off before the
// tab.
constexpr const char* kFailed = "\tUtility failed.\n";
constexpr const char* kRestored = "\tUtility restored.\n";
constexpr const char* kEstablished = "\tCommunication is established.\n";
constexpr const char* kLost = "\tCommunication is lost.\n";

class StatusEvents : public EventFixture {
protected:
    // Connected, with the communication line available as the driver makes it.
    void establish() {
        // The driver makes the communication field available during connect, and with it available
        // the connection leaves comm_lost false.
        fake_driver().on_connect = [] {
            set_status_avail(ups_data.status, valmon::FIELD_COMM_LOST);
        };
        connect();
        ASSERT_FALSE(ups_data.status.comm_lost);
        // Draining the client, the log, the calls and the flags leaves each test seeing only what
        // its own readings cause.
        received();
        clear_log();
        fake_driver().calls.clear();
        reset_status_property_changed();
    }
};

TEST_F(StatusEvents, UtilityFailureAndRestorationAreLatchedLoggedAndFlagged) {
    establish();

    read_util_present(false);
    EXPECT_TRUE(g_utility_failed);
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_POWER_FAILURE);
    EXPECT_TRUE(flag(valmon::FIELD_STATE));
    EXPECT_TRUE(flag(valmon::FIELD_UTIL_PRESENT));
    EXPECT_THAT(log_messages(), ElementsAre(kFailed));

    reset_status_property_changed();
    // Muting is set first to show that the restoration clears it.
    ups_data.status.alarm_muting = true;
    read_util_present(true);
    EXPECT_FALSE(g_utility_failed);
    EXPECT_FALSE(ups_data.status.alarm_muting);
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_NORMAL);
    EXPECT_TRUE(flag(valmon::FIELD_STATE));
    EXPECT_THAT(log_messages(), ElementsAre(kFailed, kRestored));
}

TEST_F(StatusEvents, RepeatedUtilityReadingLogsNothingButReevaluatesTheCondition) {
    establish();
    // The utility reading repeats its value, so nothing is logged or flagged for it, yet the power
    // condition is recomputed from the boost bit and flagged.
    set_status_avail(ups_data.status, valmon::FIELD_BOOST);
    ups_data.status.boost = true;

    read_util_present(true);
    EXPECT_THAT(log_messages(), IsEmpty());
    EXPECT_FALSE(flag(valmon::FIELD_UTIL_PRESENT));
    EXPECT_FALSE(flag(valmon::FIELD_STATE));
    EXPECT_EQ(ups_data.status.pwr_condition, VOLT_CONDITION_BOOST);
    EXPECT_TRUE(flag(valmon::FIELD_PWR_CONDITION));
}

TEST_F(StatusEvents, EstablishmentLogsStartsTimersConfiguresTheUpsAndPushesTheState) {
    // The connect timer is started so that the test can show that establishment stops it.
    start_timertask(TIMER_DEV_CONNECT, 10.0);
    fake_driver().on_connect = [] { set_status_avail(ups_data.status, valmon::FIELD_COMM_LOST); };
    connect();

    EXPECT_THAT(log_messages(), ElementsAre(kEstablished));
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_NORMAL);
    EXPECT_FALSE(ups_data.status.comm_lost);
    // After connect, the daemon sends shutdown -1 and the alarm from the setting; 2 is the value
    // the on settings map to in the alarm test below.
    EXPECT_THAT(fake_driver().calls, ElementsAre("connect", "shutdown -1", "alarm_ctrl 2"));
    EXPECT_FALSE(is_timertask_running(TIMER_DEV_CONNECT));
    EXPECT_TRUE(is_timertask_running(TIMER_WATT));
    EXPECT_TRUE(is_timertask_running(TIMER_MONITOR_POWER_EVENT));
    EXPECT_TRUE(is_timertask_running(TIMER_MONITOR_PLIST_EVENT));
    EXPECT_TRUE(cache_exists());

    // The flags were lowered before the push; the communication line comes with the next one.
    EXPECT_EQ(received(), "STATUS_PUSH\nstate=0\n\n");
    // Raised after the first push, the communication flag goes out with the next status notice as
    // communication_lost=no.
    EXPECT_TRUE(flag(valmon::FIELD_COMM_LOST));
    onnotice_changed(NOTICE_STATUS);
    EXPECT_THAT(received(), HasSubstr("communication_lost=no\n"));
}

TEST_F(StatusEvents, LossStopsTimersStoresTheHourCleansUpPushesAndRegistersAgain) {
    std::filesystem::create_directories(root_.file("/etc/valmond"));
    establish();
    // At this rating and load, a full hour would be 1000 times 50 percent; only 60 seconds of it
    // are sampled, and the loss writes that part.
    ups_data.property.output_ratting_watt = 1000 * 1000;
    ups_data.status.percent_load = 50 * 1000;
    advance(60s);  // two samples of the running hour

    lose();
    EXPECT_THAT(log_messages(), ElementsAre(kLost));
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_COMM_LOST);
    EXPECT_TRUE(ups_data.status.comm_lost);
    EXPECT_FALSE(is_timertask_running(TIMER_WATT));
    EXPECT_FALSE(is_timertask_running(TIMER_MONITOR_POWER_EVENT));
    EXPECT_FALSE(is_timertask_running(TIMER_MONITOR_PLIST_EVENT));
    // The loss stores the running hour in the history file for the fixture clock's year.
    EXPECT_TRUE(std::filesystem::exists(valmon::paths::watt_history_file(2027)));
    EXPECT_THAT(fake_driver().calls, ElementsAre("cleanup"));
    EXPECT_TRUE(is_timertask_running(TIMER_DEV_REG));

    EXPECT_EQ(received(), "STATUS_PUSH\nstate=3\n\n");
    // register_plugin appears only once the client has been served, not during the loss handling
    // itself.
    EXPECT_THAT(fake_driver().calls, ElementsAre("cleanup", "register_plugin"));
}

TEST_F(StatusEvents, RemovalRepeatsTheLossButAFailedAttemptDoesNot) {
    establish();
    lose();
    lose();  // a removal reports old value 0 whatever the state
    EXPECT_THAT(log_messages(), ElementsAre(kLost, kLost));

    fake_driver().failing.insert("connect");
    // A failed attempt is not a loss, so no message is added and comm_lost stays true.
    connect();
    EXPECT_THAT(log_messages(), ElementsAre(kLost, kLost));
    EXPECT_TRUE(ups_data.status.comm_lost);
}

TEST_F(StatusEvents, UpsFoundOnBatteryIsAPowerFailure) {
    // The driver's first reading, during the connection, finds the utility gone.
    fake_driver().on_connect = [] { read_util_present(false); };
    // The reading during connect puts the utility failure in the log before the establishment
    // message.
    connect();
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_POWER_FAILURE);
    EXPECT_TRUE(g_utility_failed);
    EXPECT_THAT(log_messages(), ElementsAre(kFailed, kEstablished));
    EXPECT_EQ(received(), "STATUS_PUSH\nstate=1\n\n");

    // Reconnected during the same outage: nothing new to log about the utility.
    fake_driver().on_connect = [] { read_util_present(false); };
    lose();
    connect();
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_POWER_FAILURE);
    // The latch is still set from the first connection, so the reconnection logs the loss and the
    // establishment but no second failure.
    EXPECT_THAT(log_messages(), ElementsAre(kFailed, kEstablished, kLost, kEstablished));

    // The power came back: restored, then normal.
    read_util_present(true);
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_NORMAL);
    EXPECT_FALSE(g_utility_failed);
}

TEST_F(StatusEvents, UnlatchedOutageAtEstablishmentIsLatchedAndLogged) {
    ups_data.status.util_present = false;  // no transition was ever reported
    // With no transition reported, establishment itself sees the absent utility, latches it and
    // logs the failure after its own message.
    connect();
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_POWER_FAILURE);
    EXPECT_TRUE(g_utility_failed);
    EXPECT_THAT(log_messages(), ElementsAre(kEstablished, kFailed));
}

TEST_F(StatusEvents, EstablishmentResetsTheMonitoringState) {
    establish();
    ups_data.status.batt_discharging = true;
    ups_data.status.util_present = false;
    read_util_volt(50000);  // a blackout opens an event
    ASSERT_EQ(ups_data.status.pwr_condition, VOLT_CONDITION_BLACKOUT);
    lose();
    // A nonzero retry count shows that establishment sets it back to zero.
    g_dev_retry_count = 4;

    connect();
    EXPECT_EQ(g_dev_retry_count, 0);
    for (int id = 0; id < static_cast<int>(valmon::kFieldCount); ++id) {
        // Every flag was cleared, and only the communication flag is raised again by the
        // connection.
        EXPECT_EQ(flag(id), id == valmon::FIELD_COMM_LOST) << id;
    }
    // The previous condition is forgotten: the outage is seen anew as a change from normal.
    const std::int64_t first_date = ups_data.property.last_power_event_date;
    advance(5s);
    read_util_volt(50000);
    // The event date moves forward by the 5 seconds, so the blackout was treated as a fresh change
    // rather than as the continuation of the old event.
    EXPECT_EQ(ups_data.property.last_power_event_date, first_date + 5);
}

TEST_F(StatusEvents, AloneModeEstablishmentLeavesTheUpsAlone) {
    set_alone_mode(true);
    start_timertask(TIMER_DEV_CONNECT, 10.0);
    // Even in alone mode the connect timer is stopped, but nothing is sent to the driver; the mode
    // is set back to false at the end.
    oncommunicate_establish();
    EXPECT_FALSE(is_timertask_running(TIMER_DEV_CONNECT));
    EXPECT_THAT(fake_driver().calls, IsEmpty());
    set_alone_mode(false);
}

TEST_F(StatusEvents, AlarmFollowsTheSetting) {
    const struct {
        std::int32_t setting;
        const char* call;
    } cases[] = {
        {valmon::ALARM_OFF, "alarm_ctrl 1"},
        {valmon::ALARM_ON, "alarm_ctrl 2"},
        {valmon::ALARM_MUTE, "alarm_ctrl 3"},
        {valmon::ALARM_ON_SOMETIME, "alarm_ctrl 2"},
    };
    // ALARM_ON_SOMETIME reaches the driver as the same value as ALARM_ON.
    for (const auto& c : cases) {
        fake_driver().calls.clear();
        daemon_setting.alarm = c.setting;
        apply_alarm_setting();
        EXPECT_THAT(fake_driver().calls, ElementsAre(c.call)) << c.setting;
    }
}

TEST_F(StatusEvents, EveryFieldChangeRaisesItsFlagAndUnknownIdsAreIgnored) {
    onstatus_updated(valmon::FIELD_PERCENT_LOAD, 1000, 2000);
    // An equal old and new value raises no flag, and the unknown ids 37 and -1 leave the checked
    // flags and values as they are.
    onstatus_updated(valmon::FIELD_BATT_CAPACITY, 80, 80);
    onstatus_updated(valmon::FIELD_PWR_CONDITION, 0, 3);
    onstatus_updated(37, 0, 1);
    onstatus_updated(-1, 0, 1);
    EXPECT_TRUE(flag(valmon::FIELD_PERCENT_LOAD));
    EXPECT_FALSE(flag(valmon::FIELD_BATT_CAPACITY));
    EXPECT_EQ(ups_data.status.pwr_condition, 3);
    EXPECT_TRUE(flag(valmon::FIELD_PWR_CONDITION));
}

}  // namespace
}  // namespace valmond::testing
