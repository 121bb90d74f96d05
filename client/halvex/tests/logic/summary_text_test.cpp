// The summary page's texts.
#include "client/halvex/core/summary_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace valmon::halvex {
namespace {

// Each table maps an int to a text. Any value outside its range, whether negative, past the last
// entry or an int extreme, gives "Unknown".
TEST(SummaryText, TablesAndTheirOutsides) {
    struct Case {
        std::string_view (*table)(int);
        int value;
        std::string_view text;
    };
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    const std::vector<Case> cases{
        {strState, 0, "Running"},
        {strState, 3, "Communication Lost"},
        {strState, 4, "Unknown"},
        {strState, -1, "Unknown"},
        {strCondition, 0, "Normal Voltage"},
        {strCondition, 4, "Voltage Boosted"},
        {strCondition, 5, "Voltage Bucked"},
        {strCondition, 6, "Unknown"},
        {strCondition, kMin, "Unknown"},
        {batteryState, 0, "Charging"},
        {batteryState, 2, "Fully Charged"},
        {batteryState, 3, "Unknown"},
        {StrEvent, 0, "Never"},
        {StrEvent, 6, "Frequency Abnormal"},
        {StrEvent, 7, "Battery Test"},
        {StrEvent, 8, "Unknown"},
        {StrEvent, kMax, "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.table(c.value), c.text) << c.value;
    }
}

TEST(SummaryText, ShownDaemonState) {
    // A true second argument gives 1 whatever the state. Otherwise, a state of 0 shows as 3 unless
    // the third argument is true, and other states pass through unchanged.
    EXPECT_EQ(shown_daemon_state(0, false, true), 0);
    EXPECT_EQ(shown_daemon_state(0, false, false), 3);  // no "Running" before a full STATUS
    EXPECT_EQ(shown_daemon_state(2, false, false), 2);
    EXPECT_EQ(shown_daemon_state(0, true, true), 1);
    EXPECT_EQ(shown_daemon_state(3, true, false), 1);
}

TEST(SummaryText, ValueTexts) {
    // The state part uses the battery-state table, so 9 shows as Unknown, and a capacity of -1 is
    // still printed as given.
    EXPECT_EQ(battery_capacity_text(100, 2), "100 % (Fully Charged)");
    EXPECT_EQ(battery_capacity_text(-1, 9), "-1 % (Unknown)");
    // What the UPS does not report is left out, never guessed.
    EXPECT_EQ(battery_capacity_text(std::optional<int>{80}, std::optional<int>{1}),
              "80 % (Discharging)");
    EXPECT_EQ(battery_capacity_text(std::optional<int>{80}, std::nullopt), "80 %");
    EXPECT_EQ(battery_capacity_text(std::nullopt, std::optional<int>{0}), "Charging");
    EXPECT_EQ(battery_capacity_text(std::nullopt, std::nullopt), "");

    // Seconds are truncated to whole hours and minutes: 3599 is 0 h 59 min, and 7260 is 2 h 1 min.
    // A negative time shows as zeros.
    EXPECT_EQ(runtime_text(3599), "0 hour 59 minute");
    EXPECT_EQ(runtime_text(7260), "2 hour 1 minute");
    EXPECT_EQ(runtime_text(-1), "0 hour 0 minute");

    // A watt value of -1 leaves only the percentage.
    EXPECT_EQ(load_text(-1, 12), "12 %");
    EXPECT_EQ(load_text(120, 12), "120 Watt (12 %)");
    EXPECT_EQ(load_text(0, 0), "0 Watt (0 %)");

    // A rating part given as -1 is left out of the text.
    EXPECT_EQ(rating_power_text(-1, 600), "600 Watt");
    EXPECT_EQ(rating_power_text(1000, 600), "1000 VA / 600 Watt");
    EXPECT_EQ(rating_power_text(1000, -1), "1000 VA");
}

TEST(SummaryText, LoadWatts) {
    constexpr int kMax = std::numeric_limits<int>::max();
    // Each input is first divided by 1000, so 45999 becomes 45 and 600999 becomes 600. Both cases
    // then give 45 × 600 / 100 = 270, while a rating of zero or below gives -1.
    EXPECT_EQ(load_watts(45000, 600000), 270);
    EXPECT_EQ(load_watts(45000, 0), -1);
    EXPECT_EQ(load_watts(45000, -5), -1);
    EXPECT_EQ(load_watts(45999, 600999), 270);  // each step an integer division
    EXPECT_EQ(load_watts(-1, 600000), 0);
    // The product of two extreme values does not fit an int.
    EXPECT_EQ(load_watts(kMax, kMax), kMax);
    EXPECT_EQ(load_watts(std::numeric_limits<int>::min(), kMax), std::numeric_limits<int>::min());
}

TEST(SummaryText, EventDuration) {
    // Under 60 s the text says "< 1 minute". Longer durations count whole minutes, so 150 s is 2,
    // padded with a leading space and plural above one. Zero or negative durations give no text.
    EXPECT_EQ(event_during_text(30), "for < 1 minute");
    EXPECT_EQ(event_during_text(59), "for < 1 minute");
    EXPECT_EQ(event_during_text(60), "for  1 minute");
    EXPECT_EQ(event_during_text(150), "for  2 minutes");
    EXPECT_EQ(event_during_text(0), std::nullopt);
    EXPECT_EQ(event_during_text(-60), std::nullopt);
}

// Fixes the time zone for a test and puts the process's own back afterwards.
class EventDate : public ::testing::Test {
protected:
    void TearDown() override {
        // Restores the TZ captured when the fixture was built, or unsets it if there was none.
        // tzset makes the C library reread it.
        if (m_saved) {
            setenv("TZ", m_saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    void use_zone(const char* zone) {
        // tzset is needed after setenv so the next local-time conversion uses the new zone.
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    // Read once when the fixture is built, before any test changes TZ, and copied into a string
    // because setenv may invalidate the pointer getenv returned.
    std::optional<std::string> m_saved{
        std::getenv("TZ") ? std::optional<std::string>{std::getenv("TZ")} : std::nullopt};
};

TEST_F(EventDate, TheYearShowsOnlyWhenItIsNotThisYearLocally) {
    struct Case {
        const char* zone;
        std::int64_t when;
        std::time_t now;
        std::optional<std::string> text;
    };
    // The year appears only when the event's local year differs from now's local year. The hour is
    // space-padded to two places, -1 is a real instant, and 0 and the int64 extremes give no text.
    constexpr std::time_t kMidJune2024 = 1718452800;  // 2024-06-15 12:00 UTC
    const std::vector<Case> cases{
        {"UTC0", 1709647620, kMidJune2024, "at Mar 05  2:07 PM"},
        {"UTC0", 1704065400, kMidJune2024, "at Dec 31 2023 11:30 PM"},
        {"UTC0", -1, kMidJune2024, "at Dec 31 1969 11:59 PM"},
        // 2024-01-01 03:00 UTC is still 2023 five hours west.
        {"EST5", 1704078000, kMidJune2024, "at Dec 31 2023 10:00 PM"},
        {"EST5", 1704088800, kMidJune2024, "at Jan 01  1:00 AM"},
        // ...and so is "now", when it is that instant: the event is this year there.
        {"EST5", 1704052800, 1704078000, "at Dec 31  3:00 PM"},
        {"UTC0", 1704052800, 1704078000, "at Dec 31 2023  8:00 PM"},
        {"UTC0", 0, kMidJune2024, std::nullopt},
        {"UTC0", std::numeric_limits<std::int64_t>::max(), kMidJune2024, std::nullopt},
        {"UTC0", std::numeric_limits<std::int64_t>::min(), kMidJune2024, std::nullopt},
    };
    for (const auto& c : cases) {
        // The zone is set before each case, so cases in different zones cannot leak into each
        // other.
        use_zone(c.zone);
        EXPECT_EQ(event_date_text(c.when, c.now), c.text) << c.zone << " " << c.when;
    }
}

}  // namespace
}  // namespace valmon::halvex
