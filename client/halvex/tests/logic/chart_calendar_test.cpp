// The chart calendar and the moves of the picked day.
#include "client/halvex/core/chart_calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "client/halvex/core/chart_navigation.h"

namespace valmon::halvex {
namespace {

day_value d(int year, int month, int day) {
    return day_from_civil(year, month, day);
}

constexpr int kSunday = 1;
constexpr int kMonday = 2;

TEST(ChartCalendar, DayValuesRoundTripAndNameTheirWeekday) {
    EXPECT_EQ(d(1970, 1, 1), 0);
    EXPECT_EQ(d(1969, 12, 31), -1);
    EXPECT_EQ(d(2000, 3, 1) - d(2000, 2, 28), 2);
    for (day_value day = d(1899, 12, 25); day < d(2101, 1, 10); day += 13) {
        EXPECT_EQ(day_from_civil(civil_from_day(day)), day);
    }
    EXPECT_EQ(weekday(d(2013, 5, 10)), 6);  // a Friday
    EXPECT_EQ(weekday(d(2025, 3, 2)), 1);   // a Sunday
    EXPECT_EQ(weekday(d(1969, 12, 31)), 4);
}

TEST(ChartCalendar, MonthLengthsAndWeekBlocks) {
    struct Case {
        int year, month, days, blocks;
    };
    for (const Case& c : std::vector<Case>{{2013, 2, 28, 4},
                                           {2012, 2, 29, 5},
                                           {2000, 2, 29, 5},
                                           {1900, 2, 28, 4},
                                           {2013, 4, 30, 5},
                                           {2013, 12, 31, 5},
                                           {2013, 13, 0, 5}}) {
        EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
        EXPECT_EQ(week_blocks(c.year, c.month), c.blocks) << c.year << "-" << c.month;
    }
    EXPECT_EQ(week_block(1), 1);
    EXPECT_EQ(week_block(7), 1);
    EXPECT_EQ(week_block(8), 2);
    EXPECT_EQ(week_block(29), 5);
}

TEST(ChartCalendar, WeeksStartOnTheUsersFirstWeekday) {
    EXPECT_EQ(week_map(kSunday), (std::array<int, 7>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(week_map(kMonday), (std::array<int, 7>{2, 3, 4, 5, 6, 7, 1}));
    EXPECT_EQ(weekday_from_iso(1), kMonday);
    EXPECT_EQ(weekday_from_iso(7), kSunday);
    // Saturday 4 January 2014: its week began in the previous year on Sunday, on Monday too.
    EXPECT_EQ(first_day_of_week(d(2014, 1, 4), kSunday), d(2013, 12, 29));
    EXPECT_EQ(first_day_of_week(d(2014, 1, 4), kMonday), d(2013, 12, 30));
    // A Sunday starts its own week on Sunday and ends the previous one on Monday.
    EXPECT_EQ(first_day_of_week(d(2025, 3, 2), kSunday), d(2025, 3, 2));
    EXPECT_EQ(first_day_of_week(d(2025, 3, 2), kMonday), d(2025, 2, 24));
}

TEST(ChartCalendar, MonthAndYearStepsClipToTheMonthsEnd) {
    EXPECT_EQ(add_months(d(2013, 1, 31), 1), d(2013, 2, 28));
    EXPECT_EQ(add_months(d(2012, 1, 31), 1), d(2012, 2, 29));
    EXPECT_EQ(add_months(d(2013, 3, 31), -1), d(2013, 2, 28));
    EXPECT_EQ(add_months(d(2013, 1, 15), -1), d(2012, 12, 15));
    EXPECT_EQ(add_months(d(2013, 12, 31), 2), d(2014, 2, 28));
    EXPECT_EQ(add_years(d(2012, 2, 29), 1), d(2013, 2, 28));
    EXPECT_EQ(add_years(d(2012, 2, 29), 4), d(2016, 2, 29));
}

TEST(ChartCalendar, DayInBlockFallsBackToTheMonthsLastSuchWeekday) {
    EXPECT_EQ(day_in_block(2013, 6, 2, 6), d(2013, 6, 14));
    EXPECT_EQ(day_in_block(2013, 6, 1, 7), d(2013, 6, 1));
    // Block 5 of June 2013 holds the 29th (Saturday) and the 30th (Sunday) only.
    EXPECT_EQ(day_in_block(2013, 6, 5, 1), d(2013, 6, 30));
    EXPECT_EQ(day_in_block(2013, 6, 5, 6), d(2013, 6, 28));
}

// Today is the local calendar date: far east and far west of UTC it differs from the UTC date.
TEST(ChartCalendar, TodayIsTheLocalDate) {
    struct Case {
        const char* zone;
        day_value local;
    };
    // 2024-03-05 12:30 UTC is already the 6th in Kiribati and still the 5th in Samoa's
    // neighbour Niue; at 23:30 UTC Honolulu is on the 5th and Tokyo on the 6th.
    const std::time_t noon = static_cast<std::time_t>(d(2024, 3, 5)) * 86400 + 12 * 3600 + 1800;
    const std::time_t late = static_cast<std::time_t>(d(2024, 3, 5)) * 86400 + 23 * 3600 + 1800;
    const char* saved = std::getenv("TZ");
    const std::string saved_zone = saved ? saved : "";
    for (const auto& [when, c] :
         std::vector<std::pair<std::time_t, Case>>{{noon, {"Pacific/Kiritimati", d(2024, 3, 6)}},
                                                   {noon, {"Pacific/Niue", d(2024, 3, 5)}},
                                                   {late, {"Pacific/Honolulu", d(2024, 3, 5)}},
                                                   {late, {"Asia/Tokyo", d(2024, 3, 6)}}}) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(local_day(when), c.local) << c.zone;
        EXPECT_EQ(utc_day(when), d(2024, 3, 5)) << c.zone;
    }
    if (saved) {
        ::setenv("TZ", saved_zone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(ChartNavigation, RangeSetClampsAndNeverPutsTheFirstDayAfterToday) {
    const range_setting inside = set_range(d(2013, 4, 1), d(2013, 3, 10), d(2013, 5, 3));
    EXPECT_EQ(inside.picked, d(2013, 4, 1));
    EXPECT_FALSE(inside.clamped);
    const range_setting late = set_range(d(2013, 6, 1), d(2013, 3, 10), d(2013, 5, 3));
    EXPECT_EQ(late.picked, d(2013, 5, 3));
    EXPECT_TRUE(late.clamped);
    const range_setting early = set_range(d(2012, 6, 1), d(2013, 3, 10), d(2013, 5, 3));
    EXPECT_EQ(early.picked, d(2013, 3, 10));
    // A history that claims to start tomorrow starts today.
    const range_setting future = set_range(d(2013, 5, 3), d(2013, 5, 4), d(2013, 5, 3));
    EXPECT_EQ(future.range.first, d(2013, 5, 3));
    EXPECT_EQ(future.picked, d(2013, 5, 3));
    EXPECT_FALSE(future.clamped);
}

TEST(ChartNavigation, PreviousAndNextStepByPeriodWithinTheRange) {
    const picker_range range{d(2012, 11, 20), d(2013, 5, 8)};
    struct Case {
        day_value picked;
        ChartPeriod period;
        int direction;
        std::optional<day_value> result;
    };
    for (const Case& c : std::vector<Case>{
             {d(2013, 3, 1), ChartPeriod::day, -1, d(2013, 2, 28)},
             {d(2013, 3, 1), ChartPeriod::week, 1, d(2013, 3, 8)},
             {d(2013, 1, 31), ChartPeriod::month, 1, d(2013, 2, 28)},
             {d(2013, 3, 31), ChartPeriod::month, -1, d(2013, 2, 28)},
             {d(2013, 1, 31), ChartPeriod::year, -1, d(2012, 11, 20)},
             {d(2013, 5, 3), ChartPeriod::week, 1, d(2013, 5, 8)},
             // Month mode in the first day's month but after it: the first day, same month.
             {d(2012, 11, 25), ChartPeriod::month, -1, d(2012, 11, 20)},
             {d(2012, 11, 20), ChartPeriod::day, -1, std::nullopt},
             {d(2013, 5, 8), ChartPeriod::year, 1, std::nullopt},
         }) {
        EXPECT_EQ(step_period(c.picked, c.period, c.direction, range), c.result)
            << civil_from_day(c.picked).month << "/" << civil_from_day(c.picked).day;
    }
    const picker_range one_day{d(2013, 5, 8), d(2013, 5, 8)};
    EXPECT_EQ(step_period(d(2013, 5, 8), ChartPeriod::day, -1, one_day), std::nullopt);
    EXPECT_EQ(step_period(d(2013, 5, 8), ChartPeriod::day, 1, one_day), std::nullopt);
}

TEST(ChartNavigation, PopupsKeepTheDayOrTheWeekBlockAndWeekday) {
    const picker_range wide{d(2011, 1, 1), d(2014, 1, 1)};
    // Day mode: 31 March to February, 29 February 2012 to 2013.
    EXPECT_EQ(choose_month(d(2013, 3, 31), 2, false, wide), d(2013, 2, 28));
    EXPECT_EQ(choose_month(d(2012, 3, 31), 2, false, wide), d(2012, 2, 29));
    EXPECT_EQ(choose_year(d(2012, 2, 29), 2013, false, wide), d(2013, 2, 28));
    // Week mode: Friday 10 May 2013 (block 2) to June is Friday 14 June.
    EXPECT_EQ(choose_month(d(2013, 5, 10), 6, true, wide), d(2013, 6, 14));
    // Block 5 to February 2013 (4 blocks): its block 4 Friday.
    EXPECT_EQ(choose_month(d(2013, 5, 31), 2, true, wide), d(2013, 2, 22));
    EXPECT_EQ(choose_year(d(2013, 5, 10), 2012, true, wide), d(2012, 5, 11));
    // Choosing the value shown does nothing; a target past today is today.
    EXPECT_EQ(choose_month(d(2013, 5, 10), 5, true, wide), std::nullopt);
    EXPECT_EQ(choose_year(d(2013, 5, 10), 2013, false, wide), std::nullopt);
    EXPECT_EQ(choose_year(d(2013, 5, 10), 2014, false, wide), d(2014, 1, 1));

    // Week mode, 3 May 2013 (Friday, block 1) to W2 with today the 8th: the 10th, unclamped.
    EXPECT_EQ(choose_week_day(d(2013, 5, 3), 2, true), d(2013, 5, 10));
    EXPECT_EQ(choose_week_day(d(2013, 5, 3), 1, true), std::nullopt);
    EXPECT_EQ(choose_week_day(d(2013, 5, 3), 17, false), d(2013, 5, 17));
    // A whole-week move into block 5 that would leave the month stops at its last day.
    EXPECT_EQ(choose_week_day(d(2013, 6, 7), 5, true), d(2013, 6, 30));
}

}  // namespace
}  // namespace valmon::halvex
