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

TEST(EnergyRequestQueue, AReplyIsMatchedByItsPeriodInRequestOrder) {
    energy_request_queue queue;
    EXPECT_EQ(queue.take(ChartPeriod::day, 24), std::nullopt);
    // Quick steps back through days, a switch to the month, and back to a day.
    for (int day : {5, 4, 3}) {
        queue.sent(request_key(ChartPeriod::day, d(2013, 5, day)));
    }
    queue.sent(request_key(ChartPeriod::month, d(2013, 5, 3)));
    queue.sent(request_key(ChartPeriod::day, d(2013, 5, 2)));

    EXPECT_EQ(queue.take(ChartPeriod::day, 24), request_key(ChartPeriod::day, d(2013, 5, 5)));
    // A list that fits no period, or a period nobody asked for, answers nothing and takes
    // nothing.
    EXPECT_EQ(queue.take(ChartPeriod::day, 7), std::nullopt);
    EXPECT_EQ(queue.take(ChartPeriod::year, 12), std::nullopt);
    EXPECT_EQ(queue.size(), 4u);
    // The reply for the 4th was lost: the month's reply passes over it and the 3rd.
    EXPECT_EQ(queue.take(ChartPeriod::month, 31), request_key(ChartPeriod::month, d(2013, 5, 1)));
    EXPECT_EQ(queue.take(ChartPeriod::day, 24), request_key(ChartPeriod::day, d(2013, 5, 2)));
    EXPECT_EQ(queue.size(), 0u);

    // Another day of the same month or year names the same request.
    EXPECT_EQ(request_key(ChartPeriod::month, d(2013, 5, 2)),
              request_key(ChartPeriod::month, d(2013, 5, 30)));
    EXPECT_EQ(request_key(ChartPeriod::year, d(2013, 1, 2)),
              request_key(ChartPeriod::year, d(2013, 12, 30)));
    EXPECT_FALSE(request_key(ChartPeriod::month, d(2013, 5, 2)) ==
                 request_key(ChartPeriod::year, d(2013, 5, 2)));
    queue.sent(request_key(ChartPeriod::day, d(2013, 5, 2)));
    queue.clear();
    EXPECT_EQ(queue.take(ChartPeriod::day, 24), std::nullopt);
}

}  // namespace
}  // namespace valmon::halvex
