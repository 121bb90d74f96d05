/*
 * Tests the restart wait policy for a supervised child: waits after quick failures double from a
 * base up to a cap, a steady run starts the doubling over, steadiness needs both an answer and
 * enough uptime, and one failure report is due per run of failures.
 */
#include "client/halvex/core/restart_backoff.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

namespace valmon::halvex {
namespace {

using std::chrono::milliseconds;

// Collects `count` consecutive waits, each for a child that did not run steadily, as millisecond
// counts.
std::vector<long long> waits(restartBackoff& backoff, int count) {
    std::vector<long long> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(backoff.next_wait(false).count());
    }
    return out;
}

TEST(RestartBackoff, ChildrenThatEndAtOnceWaitAFewSecondsDoublingToAMinute) {
    ::unsetenv("ORVANE_RESTART_WAIT_MS");
    restartBackoff backoff;
    EXPECT_EQ(waits(backoff, 8),
              (std::vector<long long>{3000, 6000, 12000, 24000, 48000, 60000, 60000, 60000}));
}

TEST(RestartBackoff, ASteadyChildStartsTheCountAnew) {
    restartBackoff backoff{milliseconds{100}};
    waits(backoff, 4);
    // After four failures, a steady child gets the base wait again, and the next failures double
    // from there.
    EXPECT_EQ(backoff.next_wait(true), milliseconds{100});
    EXPECT_EQ(waits(backoff, 3), (std::vector<long long>{100, 200, 400}));
}

// Bytes alone are no sign of a working daemon: one may answer and hang up at once, again and
// again.
TEST(RestartBackoff, OnlyAChildThatAnsweredAndStayedUpRanSteadily) {
    const restartBackoff backoff{milliseconds{100}, milliseconds{10'000}};
    struct Case {
        bool answered;
        milliseconds up;
        bool steady;
    };
    const Case cases[] = {
        {true, milliseconds{10'000}, true},   {true, milliseconds{3'600'000}, true},
        {true, milliseconds{9'999}, false},   {true, milliseconds{0}, false},
        {false, milliseconds{60'000}, false}, {false, milliseconds{0}, false},
    };
    for (const Case& c : cases) {
        // The boundary is inclusive: exactly 10000 ms up counts as steady, 9999 does not, and no
        // uptime makes up for a child that never answered.
        EXPECT_EQ(backoff.ran_steadily(c.answered, c.up), c.steady)
            << c.answered << " " << c.up.count();
    }
    EXPECT_EQ(restartBackoff::kSteadyUptime, milliseconds{10'000});
}

TEST(RestartBackoff, AFailureIsReportedOnceUntilAChildRunsSteadily) {
    restartBackoff backoff{milliseconds{100}};
    std::vector<bool> reports;
    for (int i = 0; i < 3; ++i) {
        backoff.next_wait(false);
        // Only the first failure after construction makes a report due; after the steady run at
        // the next step, the next failure reports again.
        reports.push_back(backoff.report_due());
    }
    backoff.next_wait(true);
    backoff.next_wait(false);
    reports.push_back(backoff.report_due());
    EXPECT_EQ(reports, (std::vector<bool>{true, false, false, true}));
}

}  // namespace
}  // namespace valmon::halvex
