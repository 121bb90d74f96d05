// Where an hourly push lands, and which reply is drawn.
#include "client/halvex/core/energy_push.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/halvex/core/energy_request_queue.h"

namespace valmon::halvex {
namespace {

day_value d(int year, int month, int day) {
    return day_from_civil(year, month, day);
}

const std::vector<std::string> kPush{"2013083123", "11", "22", "33"};

TEST(EnergyPush, LandsAtTheRecordOfItsOwnDate) {
    const auto sunday = week_map(1);
    const auto monday = week_map(2);
    struct Case {
        std::vector<std::string> push;
        ChartPeriod period;
        day_value picked;
        std::array<int, 7> week;
        std::size_t count;
        std::optional<std::size_t> index;
        std::string value;
    };
    for (const Case& c : std::vector<Case>{
             // Hour 23 of 31 August 2013, a Saturday, the last day of a 31-day month.
             {kPush, ChartPeriod::day, d(2013, 8, 31), sunday, 24, 23, "11"},
             {kPush, ChartPeriod::month, d(2013, 8, 31), sunday, 31, 30, "22"},
             {kPush, ChartPeriod::month, d(2013, 8, 2), sunday, 31, 30, "22"},
             {kPush, ChartPeriod::week, d(2013, 8, 25), sunday, 7, 6, "22"},
             {kPush, ChartPeriod::week, d(2013, 8, 26), monday, 7, 5, "22"},
             {{"2013123107", "1", "2", "3"}, ChartPeriod::year, d(2013, 1, 9), sunday, 12, 11, "3"},
             // A push for another day than the one shown.
             {kPush, ChartPeriod::day, d(2013, 9, 1), sunday, 24, std::nullopt, ""},
             {kPush, ChartPeriod::week, d(2013, 9, 1), sunday, 7, std::nullopt, ""},
             {kPush, ChartPeriod::month, d(2013, 9, 1), sunday, 30, std::nullopt, ""},
             {kPush, ChartPeriod::year, d(2014, 8, 31), sunday, 12, std::nullopt, ""},
             // A record the chart does not hold.
             {kPush, ChartPeriod::month, d(2013, 8, 31), sunday, 28, std::nullopt, ""},
             // Short or malformed pushes.
             {{"2013083123", "11", "22"},
              ChartPeriod::day,
              d(2013, 8, 31),
              sunday,
              24,
              std::nullopt,
              ""},
             {{"201308312", "11", "22", "33"},
              ChartPeriod::day,
              d(2013, 8, 31),
              sunday,
              24,
              std::nullopt,
              ""},
             {{"2013083124", "11", "22", "33"},
              ChartPeriod::day,
              d(2013, 8, 31),
              sunday,
              24,
              std::nullopt,
              ""},
             {{"2013023101", "11", "22", "33"},
              ChartPeriod::month,
              d(2013, 2, 28),
              sunday,
              28,
              std::nullopt,
              ""},
             {{"2013083123", "1x", "22", "33"},
              ChartPeriod::day,
              d(2013, 8, 31),
              sunday,
              24,
              std::nullopt,
              ""},
             {{"2013083123", "11", "", "33"},
              ChartPeriod::day,
              d(2013, 8, 31),
              sunday,
              24,
              std::nullopt,
              ""},
             {{}, ChartPeriod::day, d(2013, 8, 31), sunday, 24, std::nullopt, ""},
         }) {
        const auto placed = place_push(c.push, c.period, c.picked, c.week, c.count);
        ASSERT_EQ(placed.has_value(), c.index.has_value())
            << static_cast<int>(c.period) << " " << (c.push.empty() ? "" : c.push[0]);
        if (placed) {
            EXPECT_EQ(placed->index, *c.index);
            EXPECT_EQ(placed->value, c.value);
        }
    }
}

TEST(EnergyRequestQueue, OnlyTheReplyForWhatIsShownIsDrawn) {
    energy_request_queue queue;
    EXPECT_EQ(queue.take(1), std::nullopt);
    // Four quick steps back: only the last reply is for the day shown.
    for (int day : {5, 4, 3, 2}) {
        queue.sent(request_key(ChartPeriod::day, d(2013, 5, day)));
    }
    const energy_request_key shown = request_key(ChartPeriod::day, d(2013, 5, 2));
    EXPECT_NE(queue.take(1), shown);
    // Two replies read as one text: its list is the later one's.
    EXPECT_EQ(queue.take(2), request_key(ChartPeriod::day, d(2013, 5, 3)));
    EXPECT_EQ(queue.take(3), shown);
    EXPECT_EQ(queue.size(), 0u);
    // Another day of the same month or year names the same request.
    EXPECT_EQ(request_key(ChartPeriod::month, d(2013, 5, 2)),
              request_key(ChartPeriod::month, d(2013, 5, 30)));
    EXPECT_EQ(request_key(ChartPeriod::year, d(2013, 1, 2)),
              request_key(ChartPeriod::year, d(2013, 12, 30)));
    EXPECT_FALSE(request_key(ChartPeriod::month, d(2013, 5, 2)) ==
                 request_key(ChartPeriod::year, d(2013, 5, 2)));
    queue.sent(shown);
    queue.clear();
    EXPECT_EQ(queue.take(1), std::nullopt);
}

TEST(EnergyRequestQueue, PeriodRepliesAreCountedInAText) {
    EXPECT_EQ(count_period_replies("ENERGY\nday=1,2\n\nENERGY\nweek=1\n\n"), 2u);
    EXPECT_EQ(count_period_replies("ENERGY\nmonth=1\n\nSTATUS_PUSH\nstate=0\n\n"), 1u);
    EXPECT_EQ(count_period_replies("ENERGY\nyear=\n\n"), 1u);
    EXPECT_EQ(count_period_replies("ENERGY\nmin_date=20130301\n\n"), 0u);
    EXPECT_EQ(count_period_replies("ENERGY_PUSH\ndate=2013030114\nday=5\n\n"), 0u);
    EXPECT_EQ(count_period_replies("ENERGY\n\n"), 0u);
    EXPECT_EQ(count_period_replies(""), 0u);
}

}  // namespace
}  // namespace valmon::halvex
