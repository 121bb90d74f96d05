/*
 * Runs the daemon's timer tasks on a run loop with a virtual clock and checks when each one fires
 * and what it leaves behind. SetUp clears the shared UPS record and the global retry count that
 * the connection timer raises, and TearDown stops the timers so that none carries over into the
 * next test.
 */
#include "daemon/src/timers.h"

#include <gtest/gtest.h>

#include <chrono>

#include "daemon/src/ups_data.h"
#include "daemon/tests/daemon_loop.h"

namespace valmond {
namespace {

using namespace std::chrono_literals;

class TimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ups_data = valmon::ups_record{};
        // The connection timer raises this global on each failed attempt, so every test must start
        // it at zero.
        g_dev_retry_count = 0;
    }
    void TearDown() override {
        for (const int id : {0, 1, 3, 4, 5}) {
            stop_timertask(id);
        }
    }
    void advance(std::chrono::milliseconds d) { loop_.advance(d); }

    testing::DaemonLoop loop_;
};

TEST_F(TimersTest, RegistrationFiresOnceAfterOneSecond) {
    start_timertask(TIMER_DEV_REG, 1.0);
    // The deadline is exactly one second away: 999 ms leaves the timer pending, and the last
    // millisecond fires it once, after which it no longer runs.
    advance(999ms);
    EXPECT_TRUE(is_timertask_running(TIMER_DEV_REG));
    advance(1ms);
    EXPECT_FALSE(is_timertask_running(TIMER_DEV_REG));
}

TEST_F(TimersTest, ConnectionIsTriedEveryTenSecondsAndGivesUpAfterTenFailures) {
    start_timertask(TIMER_DEV_CONNECT, 10.0);
    for (int attempt = 1; attempt <= 9; ++attempt) {
        // Each ten-second period is split so that the count is checked just before its deadline
        // and again at it.
        advance(9999ms);
        EXPECT_EQ(g_dev_retry_count, attempt - 1);
        advance(1ms);
        EXPECT_EQ(g_dev_retry_count, attempt) << "at " << attempt * 10 << " s";
    }
    advance(10s);  // the tenth failure, at 100 s
    // The tenth failure does not leave the count at ten: it resets the count to zero and stops the
    // timer, so the next 100 s add nothing.
    EXPECT_EQ(g_dev_retry_count, 0);
    EXPECT_FALSE(is_timertask_running(TIMER_DEV_CONNECT));
    advance(100s);
    EXPECT_EQ(g_dev_retry_count, 0);
}

TEST_F(TimersTest, StartingARunningTimerReplacesIt) {
    start_timertask(TIMER_DEV_CONNECT, 10.0);
    advance(5s);
    start_timertask(TIMER_DEV_CONNECT, 10.0);
    advance(9s);  // 14 s: the first timer would have fired at 10 s
    EXPECT_EQ(g_dev_retry_count, 0);
    advance(1s);
    EXPECT_EQ(g_dev_retry_count, 1);
    EXPECT_EQ(loop_.run_loop().next_deadline(), loop_.clock().now() + 10s);  // one timer, not two
}

TEST_F(TimersTest, FailedAttemptEndsASelfTestInProgress) {
    ups_data.property.last_diagnostic_result = 5;
    start_timertask(TIMER_DEV_CONNECT, 10.0);
    advance(10s);
    // A failed attempt turns a result of 5 into 3 and does not mark the field as changed.
    EXPECT_EQ(ups_data.property.last_diagnostic_result, 3);
    EXPECT_FALSE(is_status_property_changed(valmon::FIELD_LAST_DIAGNOSTIC_RESULT));
}

TEST_F(TimersTest, HotPlugAttemptRunsAtOnceWithoutCounting) {
    ontry_connection();
    ups_data.property.last_diagnostic_result = 5;
    // Advancing by zero runs the attempt that was queued for now, and no deadline is left behind,
    // so nothing repeats it.
    advance(0ms);
    EXPECT_EQ(ups_data.property.last_diagnostic_result, 3);
    EXPECT_EQ(g_dev_retry_count, 0);
    EXPECT_FALSE(loop_.run_loop().next_deadline().has_value());
}

TEST_F(TimersTest, IdTwoAndUnknownIdsDoNothing) {
    start_timertask(2, 1.0);
    start_timertask(9, 1.0);
    EXPECT_FALSE(is_timertask_running(2));
    EXPECT_FALSE(loop_.run_loop().next_deadline().has_value());
    stop_timertask(2);
}

}  // namespace
}  // namespace valmond
