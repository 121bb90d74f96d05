#include "client/halvex/core/restart_backoff.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

namespace valmon::halvex {
namespace {

using std::chrono::milliseconds;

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

TEST(RestartBackoff, AChildThatAnsweredStartsTheCountAnew) {
    restartBackoff backoff{milliseconds{100}};
    waits(backoff, 4);
    EXPECT_EQ(backoff.next_wait(true), milliseconds{100});
    EXPECT_EQ(waits(backoff, 3), (std::vector<long long>{100, 200, 400}));
}

TEST(RestartBackoff, AFailureIsReportedOnceUntilAChildAnswers) {
    restartBackoff backoff{milliseconds{100}};
    std::vector<bool> reports;
    for (int i = 0; i < 3; ++i) {
        backoff.next_wait(false);
        reports.push_back(backoff.report_due());
    }
    backoff.next_wait(true);
    backoff.next_wait(false);
    reports.push_back(backoff.report_due());
    EXPECT_EQ(reports, (std::vector<bool>{true, false, false, true}));
}

}  // namespace
}  // namespace valmon::halvex
