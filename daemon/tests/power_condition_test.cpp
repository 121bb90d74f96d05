/*
 * Tests how power conditions are classified and recorded. monitor_voltage_condition turns the
 * discharging and mains flags, utility voltage, rating, transfer points and boost and buck bits
 * into a condition. Power events are recorded with a date and duration and written to the cache
 * text. The fixture's apply fills ups_data from one table row, marking transfer points and boost
 * or buck available only when given. outage and back_on_line feed readings through the read
 * helpers while the fake clock advances between them, and table cases reset the monitor's state
 * before each run because it keeps state between evaluations.
 */
#include "daemon/src/power_condition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "daemon/tests/event_fixture.h"

namespace valmond::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Marks a transfer point or boost or buck bit the UPS does not declare; apply then leaves that
// field unavailable.
constexpr int kUnavailable = -1;

struct condition_case {
    const char* name;
    bool discharging;
    bool util_present;
    int util_volts;
    // Taken as given, in thousandths of a volt; the volt fields are multiplied by 1000 to match.
    int rating_mv;
    int low_volts;   // kUnavailable: the UPS has no low transfer point
    int high_volts;  // kUnavailable: no high transfer point
    int boost;       // kUnavailable, 0 or 1
    int buck;
    // How many times the monitor runs on the same readings before the check; some conditions are
    // judged only on a second look.
    int evaluations;
    int expected;
};

class PowerCondition : public EventFixture {
protected:
    static void apply(const condition_case& c) {
        valmon::ups_status& status = ups_data.status;
        valmon::ups_property& property = ups_data.property;
        status.batt_discharging = c.discharging;
        status.util_present = c.util_present;
        // Volts are stored in thousandths, so 230 V becomes 230000.
        status.util_volt = c.util_volts * 1000;
        property.input_ratting_volt = c.rating_mv;
        if (c.low_volts != kUnavailable) {
            property.low_volt_transfer = c.low_volts * 1000;
            set_property_avail(property, valmon::FIELD_LOW_VOLT_TRANSFER);
        }
        if (c.high_volts != kUnavailable) {
            property.high_volt_transfer = c.high_volts * 1000;
            set_property_avail(property, valmon::FIELD_HIGH_VOLT_TRANSFER);
        }
        if (c.boost != kUnavailable) {
            status.boost = c.boost != 0;
            set_status_avail(status, valmon::FIELD_BOOST);
        } else {
            // Both bits are set true without availability, and the undeclared case still expects
            // NORMAL, so undeclared bits must be ignored.
            status.boost = true;  // reported, but not declared by the UPS
        }
        if (c.buck != kUnavailable) {
            status.buck = c.buck != 0;
            set_status_avail(status, valmon::FIELD_BUCK);
        } else {
            status.buck = true;
        }
    }

    // Readings of the utility voltage, each with the UPS's self-test result.
    static void evaluate_with_tests(std::initializer_list<int> test_results) {
        for (const int r : test_results) {
            // Each reading runs with the next self-test result in the fake driver.
            fake_driver().test_result = r;
            monitor_voltage_condition();
        }
    }

    static void outage(int util_volts) {
        ups_data.status.batt_discharging = true;
        ups_data.status.util_present = false;
        // Both flags are set before the voltage reading, and that reading drives the evaluation.
        read_util_volt(util_volts * 1000);
    }
    static void back_on_line() {
        ups_data.status.util_present = true;
        // Reading discharging as false ends the outage and closes the open event's duration.
        read_discharging(false);
    }
    // A 230 V class UPS with its transfer points at 170 V and 270 V.
    static void rated_230() { apply({"", false, true, 230, 230000, 170, 270, 0, 0, 0, 0}); }
};

TEST_F(PowerCondition, ConditionFromFlagsAndVoltages) {
    constexpr int U = kUnavailable;
    // Worked margins: with rating 120000 the margin is 5, so 132 V is within 140 - 5 = 135 and
    // stays NORMAL; at 201000 the margin becomes 10, so 132 passes 130 and is HIGH, while 200999
    // still uses 5. Buck wins when both bits are set.
    const condition_case cases[] = {
        // name                 dis    util   V    rating  low  high boost buck n  expected
        {"normal", false, true, 230, 230000, 170, 270, 0, 0, 1, VOLT_CONDITION_NORMAL},
        {"boost", false, true, 190, 230000, 170, 270, 1, 0, 1, VOLT_CONDITION_BOOST},
        {"buck", false, true, 260, 230000, 170, 270, 0, 1, 1, VOLT_CONDITION_BUCK},
        {"buck before boost", false, true, 230, 230000, 170, 270, 1, 1, 1, VOLT_CONDITION_BUCK},
        {"undeclared boost and buck", false, true, 230, 230000, 170, 270, U, U, 1,
         VOLT_CONDITION_NORMAL},
        {"blackout at 59 V", true, false, 59, 230000, 170, 270, 0, 0, 1, VOLT_CONDITION_BLACKOUT},
        {"180 V, first look", true, false, 180, 230000, 170, 270, 0, 0, 1, VOLT_CONDITION_NORMAL},
        {"180 V, second look", true, false, 180, 230000, 170, 270, 0, 0, 2, VOLT_CONDITION_NORMAL},
        {"165 V, first look", true, false, 165, 230000, 170, 270, 0, 0, 1, VOLT_CONDITION_NORMAL},
        {"165 V, second look", true, false, 165, 230000, 170, 270, 0, 0, 2, VOLT_CONDITION_LOW},
        {"high at once", true, false, 262, 230000, 170, 270, 0, 0, 1, VOLT_CONDITION_HIGH},
        {"rated 120 V: margin 5", true, false, 132, 120000, 100, 140, 0, 0, 1,
         VOLT_CONDITION_NORMAL},
        {"rated 201 V: margin 10", true, false, 132, 201000, 100, 140, 0, 0, 1,
         VOLT_CONDITION_HIGH},
        {"rated 200.999 V: margin 5", true, false, 132, 200999, 100, 140, 0, 0, 1,
         VOLT_CONDITION_NORMAL},
        {"no transfer points", true, false, 100, 120000, U, U, 0, 0, 3, VOLT_CONDITION_NORMAL},
    };
    for (const condition_case& c : cases) {
        reset_power_condition();
        // A fresh record and dev_start for each case keep the previous case's availability bits
        // from leaking in.
        ups_data = valmon::ups_record{};
        dev_start(ups_data);
        apply(c);
        for (int i = 0; i < c.evaluations; ++i) {
            monitor_voltage_condition();
        }
        EXPECT_EQ(ups_data.status.pwr_condition, c.expected) << c.name;
    }
}

// A UPS that reports mains presence but has no discharging bit is on battery when mains is gone;
// one that declares the bit is believed.
TEST_F(PowerCondition, MainsAbsentWithoutADischargingBitIsAnOutage) {
    struct Case {
        const char* name;
        bool discharging_declared;
        bool util_present;
        int expected;
    };
    const Case cases[] = {
        {"no bit, mains gone", false, false, VOLT_CONDITION_BLACKOUT},
        {"no bit, mains present", false, true, VOLT_CONDITION_NORMAL},
        {"bit declared and clear, mains gone", true, false, VOLT_CONDITION_NORMAL},
    };
    for (const Case& c : cases) {
        reset_power_condition();
        ups_data = valmon::ups_record{};
        dev_start(ups_data);
        // Mains presence is declared in every case; only whether the discharging bit is declared
        // varies, and batt_discharging stays false.
        set_status_avail(ups_data.status, valmon::FIELD_UTIL_PRESENT);
        if (c.discharging_declared) {
            set_status_avail(ups_data.status, valmon::FIELD_BATT_DISCHARGING);
        }
        ups_data.status.util_present = c.util_present;
        monitor_voltage_condition();
        EXPECT_EQ(ups_data.status.pwr_condition, c.expected) << c.name;
    }
}

TEST_F(PowerCondition, SelfTestOnBatteryIsNormalAndALingeringDischargeBecomesABlackout) {
    ups_data.status.batt_discharging = true;
    ups_data.status.util_present = true;
    // While the first test result holds, discharging with mains present stays NORMAL; once the
    // result changes, three readings are still tolerated and the fourth becomes a blackout.
    evaluate_with_tests({5, 5});
    EXPECT_EQ(ups_data.status.pwr_condition, VOLT_CONDITION_NORMAL);
    // The test is over but the UPS stays on battery with utility reported present.
    evaluate_with_tests({6, 6, 6});
    EXPECT_EQ(ups_data.status.pwr_condition, VOLT_CONDITION_NORMAL);
    evaluate_with_tests({6});
    EXPECT_EQ(ups_data.status.pwr_condition, VOLT_CONDITION_BLACKOUT);
}

TEST_F(PowerCondition, BlackoutBecomesTheLastPowerEventWithDateAndDuration) {
    // The three event fields are made available so the monitor stores and flags them.
    set_property_avail(ups_data.property, valmon::FIELD_LAST_POWER_EVENT);
    set_property_avail(ups_data.property, valmon::FIELD_LAST_POWER_EVENT_DATE);
    set_property_avail(ups_data.property, valmon::FIELD_LAST_POWER_EVENT_DURING);
    // A leftover duration that the new event must reset to 0.
    ups_data.property.last_power_event_during = 40;  // of an earlier event
    const std::int64_t start = now();

    outage(0);
    EXPECT_EQ(ups_data.status.pwr_condition, VOLT_CONDITION_BLACKOUT);
    EXPECT_TRUE(flag(valmon::FIELD_PWR_CONDITION));
    EXPECT_EQ(ups_data.property.last_power_event, VOLT_CONDITION_BLACKOUT);
    EXPECT_EQ(ups_data.property.last_power_event_date, start);
    EXPECT_EQ(ups_data.property.last_power_event_during, 0);
    EXPECT_TRUE(flag(valmon::FIELD_LAST_POWER_EVENT));
    EXPECT_TRUE(flag(valmon::FIELD_LAST_POWER_EVENT_DATE));
    EXPECT_TRUE(flag(valmon::FIELD_LAST_POWER_EVENT_DURING));
    // When the event starts, the cache holds the device type, the result and the date; the
    // duration is added only when the event ends.
    EXPECT_EQ(cache_text(),
              "dev_type=0\npower_event_result=1\npower_event_date=" + std::to_string(start) + "\n");

    advance(95s);
    outage(0);  // still out: nothing new
    EXPECT_EQ(ups_data.property.last_power_event_date, start);
    back_on_line();
    EXPECT_EQ(ups_data.status.pwr_condition, VOLT_CONDITION_NORMAL);
    // 95 s of fake time between the start and the return give the duration.
    EXPECT_EQ(ups_data.property.last_power_event_during, 95);
    EXPECT_THAT(cache_text(), HasSubstr("power_event_during=95\n"));
}

TEST_F(PowerCondition, LowVoltageIsRecordedOnceSeenTwiceOrWhenItEnds) {
    rated_230();
    const std::int64_t start = now();
    outage(165);  // first look: not yet judged
    advance(1s);
    outage(165);  // LOW, but only once
    EXPECT_EQ(ups_data.status.pwr_condition, VOLT_CONDITION_LOW);
    EXPECT_EQ(ups_data.property.last_power_event, 0);
    advance(1s);
    outage(165);  // LOW twice in a row: recorded with its first date
    EXPECT_EQ(ups_data.property.last_power_event, VOLT_CONDITION_LOW);
    // The date is start + 1, when LOW was first judged, not start + 2, when it was recorded.
    EXPECT_EQ(ups_data.property.last_power_event_date, start + 1);
    advance(10s);
    back_on_line();
    // The duration runs from start + 1 to start + 12, that is 11 seconds.
    EXPECT_EQ(ups_data.property.last_power_event_during, 11);
}

TEST_F(PowerCondition, LowVoltageEndingAfterOneLookIsRecordedAtItsEnd) {
    rated_230();
    outage(165);
    advance(1s);
    // LOW is first judged here, and the UPS returns before a second look.
    const std::int64_t low_start = now();
    outage(165);
    advance(7s);
    back_on_line();
    EXPECT_EQ(ups_data.property.last_power_event, VOLT_CONDITION_LOW);
    EXPECT_EQ(ups_data.property.last_power_event_date, low_start);
    // Recorded at its end with the date of its first LOW reading and the 7 s that followed.
    EXPECT_EQ(ups_data.property.last_power_event_during, 7);
}

TEST_F(PowerCondition, BlackoutRightAfterLowVoltageTakesOverTheEvent) {
    rated_230();
    outage(165);
    advance(1s);
    const std::int64_t low_start = now();
    outage(165);
    advance(1s);
    // The blackout replaces the event type but keeps the date from when LOW began.
    outage(20);
    EXPECT_EQ(ups_data.property.last_power_event, VOLT_CONDITION_BLACKOUT);
    EXPECT_EQ(ups_data.property.last_power_event_date, low_start);
}

TEST_F(PowerCondition, NothingIsStoredWhileTheUpsStaysOnLine) {
    rated_230();
    for (int i = 0; i < 3; ++i) {
        // Repeated on-line readings must neither record an event nor create the cache file.
        read_discharging(false);
    }
    EXPECT_EQ(ups_data.property.last_power_event, 0);
    EXPECT_FALSE(cache_exists());
    EXPECT_THAT(cache_text(), Not(HasSubstr("power_event")));
}

}  // namespace
}  // namespace valmond::testing
