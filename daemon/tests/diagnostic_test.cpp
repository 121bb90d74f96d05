/*
 * Follows a UPS self-test through its readings of the last diagnostic result, each fed through the
 * status callback as the fake driver would report it. A test is followed once it was commanded or
 * once a reading shows it in progress. Only then are its start, end and duration and the
 * battery-test power event stored. On a final result the driver is told to stop the test and the
 * result is written to the device cache. Readings outside a followed test, after a rejected
 * command, or on a UPS without the test fields change nothing.
 */
#include "daemon/src/diagnostic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "daemon/tests/event_fixture.h"

namespace valmond::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class SelfTest : public EventFixture {
protected:
    void SetUp() override {
        EventFixture::SetUp();
        // A UPS with a Test usage; the power-event fields are always offered.
        for (const int id : {28, 29, 30, 31, 32}) {
            // Without these fields available, the test logic is never entered, as the last test
            // shows.
            set_property_avail(ups_data.property, id);
        }
    }
    // The driver's report of the test result: stored, then dispatched as id 28.
    static void reading(std::int32_t result) {
        fake_driver().test_result = result;
        onstatus_updated(valmon::FIELD_LAST_DIAGNOSTIC_RESULT, 0, 0);
    }
    static void requested() { ASSERT_TRUE(ups_diagnostic_ctrl(ups_data, 1)); }
    static const valmon::ups_property& property() { return ups_data.property; }
};

TEST_F(SelfTest, TestIsFollowedFromStartToResult) {
    // Both ways a test can begin are checked with the same readings, and the state is reset at the
    // top of each pass so that the second pass does not see the first pass's finished test.
    for (const bool by_command : {true, false}) {
        SCOPED_TRACE(by_command ? "after a test command" : "started by the UPS");
        ups_data.property.last_diagnostic_result = DIAGNOSTIC_NONE;
        ups_data.property.last_power_event = 0;
        reset_diagnostic_tracking();
        if (by_command) {
            requested();
        }
        fake_driver().calls.clear();
        reset_status_property_changed();

        reading(DIAGNOSTIC_NONE);
        EXPECT_EQ(property().last_diagnostic_result, DIAGNOSTIC_NONE);
        advance(1s);
        // The start is the time of the first in-progress reading, one second after the no-test
        // reading, which decided nothing.
        const std::int64_t start = now();
        reading(DIAGNOSTIC_IN_PROGRESS);
        EXPECT_EQ(property().last_diagnostic_result, DIAGNOSTIC_IN_PROGRESS);
        EXPECT_EQ(property().last_diagnostic_date, start);
        EXPECT_EQ(property().last_power_event, POWER_EVENT_BATTERY_TEST);
        EXPECT_EQ(property().last_power_event_date, start);
        for (const int id : {28, 29, 30, 31}) {
            EXPECT_TRUE(flag(id)) << id;
        }
        // The event is kept at once; a test in progress is not.
        EXPECT_THAT(cache_text(), HasSubstr("power_event_result=7\n"));
        EXPECT_THAT(cache_text(), ::testing::Not(HasSubstr("diagnostic_result")));

        advance(10s);
        reading(DIAGNOSTIC_IN_PROGRESS);
        advance(20s);
        // In progress at start, again at start+10, and passed at start+30, so the end date is
        // start+30 and the event lasted 30 seconds.
        reading(DIAGNOSTIC_PASSED);
        EXPECT_EQ(property().last_diagnostic_result, DIAGNOSTIC_PASSED);
        EXPECT_EQ(property().last_diagnostic_date, start + 30);
        EXPECT_EQ(property().last_power_event_during, 30);
        EXPECT_THAT(fake_driver().calls, ElementsAre("diagnostic_ctrl 0"));
        EXPECT_THAT(
            cache_text(),
            HasSubstr("diagnostic_result=1\ndiagnostic_date=" + std::to_string(start + 30) + "\n"));

        // Over: later readings decide nothing more.
        fake_driver().calls.clear();
        advance(5s);
        // Three no-test readings are enough to decide a followed test, as the next test shows, so
        // the unchanged date after four shows that the finished test is no longer followed.
        for (int i = 0; i < 4; ++i) {
            reading(DIAGNOSTIC_NONE);
        }
        EXPECT_EQ(property().last_diagnostic_date, start + 30);
        EXPECT_THAT(fake_driver().calls, IsEmpty());
    }
}

TEST_F(SelfTest, CommandedTestThatNeverShowsIsDecidedOnTheThirdReadingOfNoTest) {
    const struct {
        const char* name;
        bool outage;
        std::int32_t expected;
    } cases[] = {
        {"utility present", false, DIAGNOSTIC_PASSED},
        {"on battery without utility", true, DIAGNOSTIC_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_diagnostic_tracking();
        // An error result is preset so that a decision shows up as a change: the first two no-test
        // readings keep it, and the third decides.
        ups_data.property.last_diagnostic_result = DIAGNOSTIC_ERROR;
        ups_data.status.batt_discharging = c.outage;
        ups_data.status.util_present = !c.outage;
        requested();
        reading(DIAGNOSTIC_NONE);
        reading(DIAGNOSTIC_NONE);
        EXPECT_EQ(property().last_diagnostic_result, DIAGNOSTIC_ERROR);
        advance(1s);
        reading(DIAGNOSTIC_NONE);
        // With the utility present, a test that never showed counts as passed; on battery without
        // the utility, it is recorded as no test.
        EXPECT_EQ(property().last_diagnostic_result, c.expected);
        EXPECT_EQ(property().last_diagnostic_date, now());
    }
}

TEST_F(SelfTest, FinalResultOfAFollowedTestStopsTheTest) {
    requested();
    fake_driver().calls.clear();
    reading(DIAGNOSTIC_NONE);
    // A final result other than passed also ends the test and stops it on the driver.
    reading(DIAGNOSTIC_WARNING);
    EXPECT_EQ(property().last_diagnostic_result, DIAGNOSTIC_WARNING);
    EXPECT_THAT(fake_driver().calls, ElementsAre("diagnostic_ctrl 0"));
    EXPECT_THAT(cache_text(), HasSubstr("diagnostic_result=2\n"));
}

TEST_F(SelfTest, ResultsOutsideAFollowedTestAreNotStored) {
    reading(DIAGNOSTIC_WARNING);
    reading(DIAGNOSTIC_NONE);
    reading(DIAGNOSTIC_NONE);
    reading(DIAGNOSTIC_NONE);
    EXPECT_EQ(property().last_diagnostic_result, DIAGNOSTIC_NONE);
    EXPECT_EQ(property().last_diagnostic_date, 0);
    EXPECT_THAT(fake_driver().calls, IsEmpty());
    // Nothing was decided, so the device cache file was never created.
    EXPECT_FALSE(cache_exists());
}

TEST_F(SelfTest, RejectedCommandIsNotFollowed) {
    fake_driver().failing.insert("diagnostic_ctrl");
    EXPECT_FALSE(ups_diagnostic_ctrl(ups_data, 1));
    for (int i = 0; i < 3; ++i) {
        // The command failed, so these readings belong to no followed test and decide nothing.
        reading(DIAGNOSTIC_NONE);
    }
    EXPECT_EQ(property().last_diagnostic_date, 0);
}

TEST_F(SelfTest, UpsWithoutTestFieldsIsNeverEvaluated) {
    // An empty property has no fields available, so the driver's test result is not even read.
    ups_data.property = valmon::ups_property{};
    requested();
    reading(DIAGNOSTIC_IN_PROGRESS);
    reading(DIAGNOSTIC_PASSED);
    EXPECT_EQ(property().last_diagnostic_result, DIAGNOSTIC_NONE);
    EXPECT_EQ(fake_driver().result_reads, 0);
}

}  // namespace
}  // namespace valmond::testing
