// What the year, month and week/day popups offer and show.
#include "client/halvex/core/picker_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace valmon::halvex {
namespace {

using titles = std::vector<std::string>;

// Shorthand that turns a civil date into the day_value the picker functions take.
day_value d(int year, int month, int day) {
    return day_from_civil(year, month, day);
}

// Builds titles from `from` to `to`, both inclusive, each with the prefix; for example numbers(1,
// 4, "W") gives W1 to W4.
titles numbers(int from, int to, const std::string& prefix = {}) {
    titles list;
    for (int i = from; i <= to; ++i) {
        list.push_back(prefix + std::to_string(i));
    }
    return list;
}

TEST(PickerLists, DayModeListsFollowTheRange) {
    struct Case {
        picker_range range;
        day_value picked;
        titles years, months, days;
    };
    const picker_range spring{d(2013, 3, 10), d(2013, 5, 3)};
    const picker_range long_range{d(2011, 11, 20), d(2013, 5, 3)};
    const titles all_months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The start month lists days from the range's first day (March 10 to 31). A middle month lists
    // all its days (April 1 to 30). The end month stops at the range's last day (May 1 to 3).
    // Months are clipped the same way in the range's first and last years; a one-day range gives
    // one title in each list.
    for (const Case& c : std::vector<Case>{
             {spring, d(2013, 3, 15), {"2013"}, {"Mar", "Apr", "May"}, numbers(10, 31)},
             {spring, d(2013, 4, 15), {"2013"}, {"Mar", "Apr", "May"}, numbers(1, 30)},
             {spring, d(2013, 5, 2), {"2013"}, {"Mar", "Apr", "May"}, numbers(1, 3)},
             {long_range, d(2012, 6, 15), {"2011", "2012", "2013"}, all_months, numbers(1, 30)},
             {long_range,
              d(2011, 11, 25),
              {"2011", "2012", "2013"},
              {"Nov", "Dec"},
              numbers(20, 30)},
             {long_range,
              d(2013, 1, 1),
              {"2011", "2012", "2013"},
              {"Jan", "Feb", "Mar", "Apr", "May"},
              numbers(1, 31)},
             {{d(2013, 5, 3), d(2013, 5, 3)}, d(2013, 5, 3), {"2013"}, {"May"}, {"3"}},
         }) {
        EXPECT_EQ(year_titles(c.range), c.years);
        EXPECT_EQ(month_titles(c.picked, c.range), c.months);
        EXPECT_EQ(week_day_titles(c.picked, c.range, false), c.days);
    }
}

// In week mode the last list holds week blocks. By these cases February 2013 has W1 to W4 and
// March has W1 to W5. With the range ending May 8, May offers W1 and W2, and a range of May 8 to
// 12, or May 8 alone, offers only W2.
TEST(PickerLists, WeekModeListsWeekBlocks) {
    const picker_range range{d(2011, 11, 20), d(2013, 5, 8)};
    EXPECT_EQ(week_day_titles(d(2013, 2, 10), range, true), numbers(1, 4, "W"));
    EXPECT_EQ(week_day_titles(d(2013, 3, 10), range, true), numbers(1, 5, "W"));
    EXPECT_EQ(week_day_titles(d(2013, 5, 2), range, true), numbers(1, 2, "W"));
    EXPECT_EQ(week_day_titles(d(2013, 5, 10), {d(2013, 5, 8), d(2013, 5, 12)}, true), titles{"W2"});
    EXPECT_EQ(week_day_titles(d(2013, 5, 8), {d(2013, 5, 8), d(2013, 5, 8)}, true), titles{"W2"});
}

// Day mode shows the year, the short month name and the day number. Week mode shows September 17
// as W3.
TEST(PickerLists, ShownTitlesAndNames) {
    const picker_titles day = shown_titles(d(2013, 9, 17), false);
    EXPECT_EQ(day.year, "2013");
    EXPECT_EQ(day.month, "Sep");
    EXPECT_EQ(day.week_day, "17");
    EXPECT_EQ(shown_titles(d(2013, 9, 17), true).week_day, "W3");

    // Month indexes are zero-based. With short names a prefix matches, and "Ju" gives 5, the first
    // month it fits. With full names "Sept" fails and only "September" matches.
    EXPECT_EQ(month_index("Sep", true), 8);
    EXPECT_EQ(month_index("Ju", true), 5);
    EXPECT_EQ(month_index("Sept", false), -1);
    EXPECT_EQ(month_index("September", false), 8);
    EXPECT_EQ(month_index("Xyz", true), -1);
    // Index 12 is out of range and gives an empty name.
    EXPECT_EQ(month_name(11, false), "December");
    EXPECT_EQ(month_name(12, true), "");
    // Weekday 4 is Wed and 0 gives an empty name, so 1 is Sunday by these expectations.
    EXPECT_EQ(weekday_name(4, true), "Wed");
    EXPECT_EQ(weekday_name(0, false), "");
}

}  // namespace
}  // namespace valmon::halvex
