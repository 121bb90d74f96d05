// Watt-hours to the three plotted series and their unit levels.
#include "client/halvex/core/energy_scaling.h"

#include <gtest/gtest.h>

#include <vector>

namespace valmon::halvex {
namespace {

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
    EXPECT_EQ(level_divisor(0, true), 1.0);
    EXPECT_EQ(level_divisor(2, true), 1000.0);
    EXPECT_EQ(level_divisor(3, true), 1000000.0);
    EXPECT_EQ(level_divisor(1, false), 1000.0);
    EXPECT_EQ(level_divisor(2, false), 1000000.0);
}

TEST(EnergyScaling, EachSeriesTakesItsOwnLevel) {
    // 999 kWh stays in kWh; 999.5 kWh moves the whole series into MWh.
    const energy_series kwh = scale_energy({999000.0f, 1000.0f}, 0.535f, 0.0928f, true);
    EXPECT_EQ(kwh.kwh_level, 0);
    EXPECT_FLOAT_EQ(kwh.kwh[0], 999.0f);
    const energy_series mwh = scale_energy({999500.0f, 1000.0f}, 0.535f, 0.0928f, true);
    EXPECT_EQ(mwh.kwh_level, 2);
    EXPECT_FLOAT_EQ(mwh.kwh[0], 0.9995f);
    EXPECT_FLOAT_EQ(mwh.kwh[1], 0.001f);
    EXPECT_FLOAT_EQ(plot_value(mwh.kwh[0]), 1.0f);

    // 2000 MWh at 1 kg and 1 USD per kWh: kt, Mlb and M + currency.
    const energy_series large = scale_energy({2.0e9f}, 1.0f, 1.0f, true);
    EXPECT_EQ(large.kwh_level, 3);
    EXPECT_EQ(large.co2_level, 3);
    EXPECT_EQ(large.cost_level, 2);
    EXPECT_FLOAT_EQ(large.co2[0], 2.0f);
    EXPECT_FLOAT_EQ(large.cost[0], 2.0f);
    const energy_series pounds = scale_energy({2.0e9f}, 2.2f, 1.0f, false);
    EXPECT_EQ(pounds.co2_level, 2);
    EXPECT_FLOAT_EQ(pounds.co2[0], 4.4f);

    const energy_series zeros = scale_energy(std::vector<float>(24, 0.0f), 0.5f, 0.1f, true);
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
    EXPECT_EQ(&series_of(series, PlotQuantity::energy), &series.kwh);
    EXPECT_EQ(&series_of(series, PlotQuantity::co2), &series.co2);
    EXPECT_EQ(&series_of(series, static_cast<PlotQuantity>(7)), &series.kwh);
}

}  // namespace
}  // namespace valmon::halvex
