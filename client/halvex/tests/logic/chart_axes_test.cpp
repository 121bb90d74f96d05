// The chart's axes and the hover annotation.
#include "client/halvex/core/chart_axes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "client/halvex/core/chart_annotation.h"
#include "client/halvex/core/chart_calendar.h"

namespace valmon::halvex {
namespace {

// Each row lists the largest plotted value, then the expected interval and top. Zero still gets a
// range of 0.1. Past 100 the interval jumps a power of ten: 100 keeps 10 with top 110, while 101
// gets 100 with top 200.
TEST(ChartAxes, YIntervalAndTop) {
    struct Case {
        float largest;
        double interval, top;
    };
    for (const Case& c : std::vector<Case>{{0.0f, 0.1, 0.1},
                                           {0.05f, 0.1, 0.2},
                                           {0.09f, 0.2, 0.3},
                                           {0.25f, 0.3, 0.6},
                                           {0.5f, 0.6, 1.1},
                                           {1.0f, 1.0, 2.0},
                                           {1.4f, 1, 2},
                                           {1.5f, 1, 3},
                                           {10.0f, 1, 11},
                                           {57.0f, 10, 60},
                                           {100.0f, 10, 110},
                                           {101.0f, 100, 200},
                                           {999.0f, 100, 1000},
                                           {12345678.0f, 10000000, 20000000}}) {
        // y_scale takes a float, but the expectations are doubles compared within a few ULPs, so
        // 0.05f must still yield exactly 0.1 and 0.2.
        const y_axis_scale scale = y_scale(c.largest);
        EXPECT_DOUBLE_EQ(scale.interval, c.interval) << c.largest;
        EXPECT_DOUBLE_EQ(scale.top, c.top) << c.largest;
    }
}

// Whatever the largest plotted value, the Y range holds at most eleven intervals and reaches
// above the value; what is no value to draw gives the empty chart's scale.
TEST(ChartAxes, YScaleStaysSmallForAnyValue) {
    // Values from 1e8 up to the float maximum must keep a positive interval, a top at or above the
    // value, and no more than eleven intervals.
    for (const float largest : {1e8f, 1.5e8f, 1e9f, 1e11f, 1e15f, 1e20f, 1e21f, 1e25f, 3e38f,
                                std::numeric_limits<float>::max(), 123456789.0f, 987654321.0f}) {
        const y_axis_scale scale = y_scale(largest);
        EXPECT_GT(scale.interval, 0) << largest;
        EXPECT_GE(scale.top, static_cast<double>(largest)) << largest;
        EXPECT_LE(scale.top / scale.interval, 11.0) << largest;
    }
    // One value above the table is pinned exactly: 1.5e8 gives interval 1e8 and top 2e8.
    const y_axis_scale above = y_scale(1.5e8f);
    EXPECT_DOUBLE_EQ(above.interval, 1e8);
    EXPECT_DOUBLE_EQ(above.top, 2e8);
    // NaN, both infinities and negative values all give the same 0.1/0.1 scale as zero.
    for (const float nothing :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), -5.0f, -std::numeric_limits<float>::max()}) {
        const y_axis_scale scale = y_scale(nothing);
        EXPECT_DOUBLE_EQ(scale.interval, 0.1) << nothing;
        EXPECT_DOUBLE_EQ(scale.top, 0.1) << nothing;
    }
}

// Labels 20 wide with a gap of 10 need 30 between shown neighbours.
TEST(ChartAxes, XLabelStepKeepsNeighboursApart) {
    struct Case {
        std::size_t count;
        double width, plot_width;
        std::size_t step;
    };
    // Slots lie plot_width / (count − 1) apart, and each step must put shown neighbours at least
    // 30 apart. At 689, one step is 29.96 and two are 59.9, so the step is 2. At 100, 7 × 100 / 23
    // ≈ 30.4 is the first that fits. If even 23 slots are too short, the step equals the count, so
    // only the first label shows.
    for (const Case& c : std::vector<Case>{{24, 20, 690, 1},
                                           {24, 20, 689, 2},
                                           {24, 20, 345, 2},
                                           {24, 20, 344, 3},
                                           {24, 20, 100, 7},
                                           {24, 20, 30, 23},
                                           {24, 20, 29, 24},
                                           {24, 20, 0, 24},
                                           {24, 20, -50, 24},
                                           {1, 20, 0, 1},
                                           {0, 20, 100, 1}}) {
        // Each call passes count labels of equal width, the plot width and a gap of 10.
        EXPECT_EQ(x_label_step(std::vector<double>(c.count, c.width), c.plot_width, 10), c.step)
            << c.count << " labels over " << c.plot_width;
    }
    // Wide labels count with their neighbours: "Wed" between two narrow ones.
    EXPECT_EQ(x_label_step({10, 40, 10}, 60, 0), 1u);
    // At 40 the slots are 20 apart, under the 25 that half of 10 plus half of 40 need, so every
    // other label shows. The two outer labels then sit 40 apart and need only 10.
    EXPECT_EQ(x_label_step({10, 40, 10}, 40, 0), 2u);
    // A NaN plot width gives the count as the step, like the zero and negative widths above.
    EXPECT_EQ(x_label_step({10, 40, 10}, std::numeric_limits<double>::quiet_NaN(), 0), 3u);
}

TEST(ChartAxes, XLabelsAndTitles) {
    // week_map(1) starts the week on Sunday and week_map(2) on Monday, as the week labels below
    // show.
    const auto sunday = week_map(1);
    const auto monday = week_map(2);
    const std::vector<std::string> hours = x_labels(ChartPeriod::day, 24, sunday);
    EXPECT_EQ(hours.front(), "0");
    EXPECT_EQ(hours.back(), "23");
    EXPECT_EQ(x_labels(ChartPeriod::week, 7, sunday),
              (std::vector<std::string>{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    EXPECT_EQ(x_labels(ChartPeriod::week, 7, monday).front(), "Mon");
    // Month labels are day numbers counted from 1, one per requested slot.
    const std::vector<std::string> days = x_labels(ChartPeriod::month, 30, sunday);
    EXPECT_EQ(days.size(), 30u);
    EXPECT_EQ(days.front(), "1");
    EXPECT_EQ(days.back(), "30");
    EXPECT_EQ(x_labels(ChartPeriod::year, 12, sunday).back(), "Dec");
    EXPECT_EQ(x_title(ChartPeriod::day), "Hours");
    EXPECT_EQ(x_title(ChartPeriod::week), "Days");
    EXPECT_EQ(x_title(ChartPeriod::month), "Days");
    EXPECT_EQ(x_title(ChartPeriod::year), "Months");
    // A period outside the enumerators falls back to the day title.
    EXPECT_EQ(x_title(static_cast<ChartPeriod>(9)), "Hours");

    // The level sets a prefix: for pounds and cost, 1 adds k and 2 adds M; energy starts at kWh,
    // and kilograms at level 2 read as tonnes.
    struct Case {
        PlotQuantity quantity;
        bool kg;
        SymbolUnit level;
        std::string currency, title;
    };
    for (const Case& c : std::vector<Case>{{PlotQuantity::energy, true, 0, "", "kWh"},
                                           {PlotQuantity::energy, true, 3, "", "GWh"},
                                           {PlotQuantity::energy, true, 1, "", ""},
                                           {PlotQuantity::co2, true, 2, "", "t"},
                                           {PlotQuantity::co2, false, 2, "", "Mlb"},
                                           {PlotQuantity::co2, false, 1, "", "klb"},
                                           {PlotQuantity::cost, true, 0, "NONE", "NONE"},
                                           {PlotQuantity::cost, true, 1, "NONE", "kNONE"},
                                           {PlotQuantity::cost, true, 2, "EUR", "MEUR"}}) {
        EXPECT_EQ(y_title(c.quantity, c.kg, c.level, c.currency), c.title) << c.title;
    }
}

// Values are right-aligned to the widest one: "1.5", "12.25" and "3" are padded to five
// characters. Index 0 of a month is Day 1, and index 11 of a year is December.
TEST(ChartAnnotation, TextAlignsTheValues) {
    const auto sunday = week_map(1);
    // The first three fields are the energy, CO2 and cost levels, followed by kilograms-or-pounds
    // and the currency, as the units in the expected texts show.
    const annotation_units kg_usd{0, 0, 0, true, "USD"};
    EXPECT_EQ(annotation_text(ChartPeriod::day, {14, 1.25f, 0.6f, 0.12f}, kg_usd, sunday),
              "Hour 14\n1.25 kWh\n 0.6 kg CO2\n0.12 USD");
    EXPECT_EQ(annotation_text(ChartPeriod::month, {0, 0, 0, 0}, kg_usd, sunday),
              "Day 1\n0 kWh\n0 kg CO2\n0 USD");
    const annotation_units lb_levels{2, 1, 2, false, "EUR"};
    EXPECT_EQ(annotation_text(ChartPeriod::year, {11, 1.5f, 12.25f, 3.0f}, lb_levels, sunday),
              "December\n  1.5 MWh\n12.25 klb CO2\n    3 MEUR");
    // Index 6 of a Monday-first week is Sunday; only the title line is compared.
    EXPECT_EQ(annotation_text(ChartPeriod::week, {6, 1, 1, 1}, kg_usd, week_map(2)).substr(0, 7),
              "Sunday\n");
    const annotation_units tonnes{0, 2, 0, true, "NONE"};
    EXPECT_EQ(annotation_text(ChartPeriod::day, {0, 1, 1, 1}, tonnes, sunday),
              "Hour 0\n1 kWh\n1 t CO2\n1 NONE");
}

// Each row gives the record index, the record count and the expected sideways shift. Near the left
// edge the box shifts 60 right, and near the right edge 60 left. With 24 records, indexes 0 to 2
// and 21 to 23 move; with 7, index 3 stays and 4 to 6 move left.
TEST(ChartAnnotation, DisplacementKeepsTheBoxInside) {
    struct Case {
        std::size_t x, count;
        double right;
    };
    for (const Case& c : std::vector<Case>{{0, 24, 60},
                                           {2, 24, 60},
                                           {3, 24, 0},
                                           {20, 24, 0},
                                           {21, 24, -60},
                                           {23, 24, -60},
                                           {3, 7, 0},
                                           {4, 7, -60},
                                           {6, 7, -60}}) {
        // The arguments are the index, the count, the value, the interval and the top of the
        // range.
        EXPECT_EQ(annotation_displacement(c.x, c.count, 5, 1, 11).right, c.right) << c.x;
    }
    // Interval 1 in a range of 11: low records go up, the top interval goes down.
    EXPECT_EQ(annotation_displacement(5, 24, 0.5f, 1, 11).up, 40);
    // Within the range of 11, values 0.5, 5 and 10 move the box up by 40, 0 and -30.
    EXPECT_EQ(annotation_displacement(5, 24, 5, 1, 11).up, 0);
    EXPECT_EQ(annotation_displacement(5, 24, 10, 1, 11).up, -30);
    // A very small range: below one interval but above half the range.
    EXPECT_EQ(annotation_displacement(5, 24, 0.08f, 0.1, 0.1).up, -30);
}

}  // namespace
}  // namespace valmon::halvex
