// Watt-hours to the three plotted series and their unit levels.
#include "client/halvex/core/energy_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace valmon::halvex {
namespace {

// The level is picked from the largest value: 999 stays at level 0, 999.5 already moves up, and
// 1000000 reaches the top. The kilo scale numbers its levels 0, 2, 3 and the other scale 0, 1, 2.
TEST(EnergyScaling, LevelsChangeStrictlyAboveTheThresholds) {
    struct Case {
        float largest;
        SymbolUnit kilo, unit;
    };
    for (const Case& c : std::vector<Case>{
             {0.0f, 0, 0}, {999.0f, 0, 0}, {999.5f, 2, 1}, {999999.0f, 2, 1}, {1000000.0f, 3, 2}}) {
        EXPECT_EQ(symbol_level(c.largest, true), c.kilo) << c.largest;
        EXPECT_EQ(symbol_level(c.largest, false), c.unit) << c.largest;
    }
    // Both scales divide by 1, 1000 and 1000000, so kilo level 2 and plain level 1 share the
    // divisor 1000.
    EXPECT_EQ(level_divisor(0, true), 1.0);
    EXPECT_EQ(level_divisor(2, true), 1000.0);
    EXPECT_EQ(level_divisor(3, true), 1000000.0);
    EXPECT_EQ(level_divisor(1, false), 1000.0);
    EXPECT_EQ(level_divisor(2, false), 1000000.0);
}

TEST(EnergyScaling, EachSeriesTakesItsOwnLevel) {
    // 999 kWh stays in kWh; 999.5 kWh moves the whole series into MWh.
    const energy_series kwh = scale_energy({999000.0f, 1000.0f}, 0.535f, 0.0928f, true);
    // 999000 Wh is 999 kWh, below the move, so the series stays at level 0 and undivided.
    EXPECT_EQ(kwh.kwh_level, 0);
    EXPECT_FLOAT_EQ(kwh.kwh[0], 999.0f);
    const energy_series mwh = scale_energy({999500.0f, 1000.0f}, 0.535f, 0.0928f, true);
    EXPECT_EQ(mwh.kwh_level, 2);
    // 999.5 kWh lifts the whole series, so the 1000 Wh entry also shows in MWh as 0.001.
    // plot_value then rounds 0.9995 to two decimals, giving 1.
    EXPECT_FLOAT_EQ(mwh.kwh[0], 0.9995f);
    EXPECT_FLOAT_EQ(mwh.kwh[1], 0.001f);
    EXPECT_FLOAT_EQ(plot_value(mwh.kwh[0]), 1.0f);

    // 2000 MWh at 1 kg and 1 USD per kWh: kt, Mlb and M + currency.
    const energy_series large = scale_energy({2.0e9f}, 1.0f, 1.0f, true);
    // 2.0e9 Wh is 2000000 kWh. The kilo scale's level 3 divides that by 1000000 to give 2, and the
    // cost scale's level 2 does the same.
    EXPECT_EQ(large.kwh_level, 3);
    EXPECT_EQ(large.co2_level, 3);
    EXPECT_EQ(large.cost_level, 2);
    EXPECT_FLOAT_EQ(large.co2[0], 2.0f);
    EXPECT_FLOAT_EQ(large.cost[0], 2.0f);
    const energy_series pounds = scale_energy({2.0e9f}, 2.2f, 1.0f, false);
    // With false the CO2 series takes the plain scale: 2000000 kWh at 2.2 gives 4400000, which is
    // level 2 and shown as 4.4.
    EXPECT_EQ(pounds.co2_level, 2);
    EXPECT_FLOAT_EQ(pounds.co2[0], 4.4f);

    const energy_series zeros = scale_energy(std::vector<float>(24, 0.0f), 0.5f, 0.1f, true);
    // A series of zeros keeps every level at 0.
    EXPECT_EQ(zeros.kwh_level + zeros.co2_level + zeros.cost_level, 0);
    EXPECT_EQ(plot_values(series_of(zeros, PlotQuantity::cost)), std::vector<float>(24, 0.0f));
}

TEST(EnergyScaling, RawValuesAndPlotRounding) {
    EXPECT_FLOAT_EQ(raw_watt_hours("1250"), 1250.0f);
    EXPECT_FLOAT_EQ(raw_watt_hours("x"), 0.0f);
    EXPECT_FLOAT_EQ(raw_watt_hours(""), 0.0f);
    EXPECT_FLOAT_EQ(plot_value(1.256f), 1.26f);
    EXPECT_FLOAT_EQ(plot_value(0.004f), 0.0f);
    const energy_series series = scale_energy({1000.0f}, 0.5f, 2.0f, true);
    // series_of returns a reference to the member itself, and an unknown quantity such as 7 falls
    // back to the energy series.
    EXPECT_EQ(&series_of(series, PlotQuantity::energy), &series.kwh);
    EXPECT_EQ(&series_of(series, PlotQuantity::co2), &series.co2);
    EXPECT_EQ(&series_of(series, static_cast<PlotQuantity>(7)), &series.kwh);
}

// A value that cannot be watt-hours a UPS recorded reads as 0, and is kept as "0": neither
// drawn nor stored again.
TEST(EnergyScaling, RawValuesOutsideTheirBoundsReadAsZero) {
    struct Case {
        std::string text;
        float value;
        std::string kept;
    };
    // A leading number counts even with trailing text: 12abc reads 12 and is kept as typed. 1e15
    // passes but 1e16 does not. Non-finite or negative values, texts with no number and long digit
    // runs read 0 and are kept as "0".
    for (const Case& c : std::vector<Case>{{"1250", 1250.0f, "1250"},
                                           {"12abc", 12.0f, "12abc"},
                                           {"1e15", 1e15f, "1e15"},
                                           {"1e16", 0.0f, "0"},
                                           {"1e25", 0.0f, "0"},
                                           {"1e39", 0.0f, "0"},
                                           {"9223372036854775807", 0.0f, "0"},
                                           {"nan", 0.0f, "0"},
                                           {"inf", 0.0f, "0"},
                                           {"-inf", 0.0f, "0"},
                                           {"-5", 0.0f, "0"},
                                           {"abc", 0.0f, "0"},
                                           {std::string(64, '1'), 0.0f, "0"},
                                           {std::string(100000, '7'), 0.0f, "0"}}) {
        // The message cuts the text to 20 characters so the 100000-character case stays readable.
        EXPECT_FLOAT_EQ(raw_watt_hours(c.text), c.value) << c.text.substr(0, 20);
        EXPECT_EQ(bounded_raw_text(c.text), c.kept) << c.text.substr(0, 20);
    }
    // The largest record at the largest ratio the options take stays finite in every series.
    const energy_series series = scale_energy({kMaxWattHours}, 99999.99999f, 99999.99999f, false);
    EXPECT_TRUE(std::isfinite(series.co2.front()));
    EXPECT_TRUE(std::isfinite(series.cost.front()));
}

}  // namespace
}  // namespace valmon::halvex
