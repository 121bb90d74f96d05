#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Watt-hours to the three plotted series (energy, CO2, cost), each with its own unit level so
// that its largest value stays below a thousand of the shown unit.
namespace valmon::halvex {

enum class PlotQuantity : int { energy = 0, co2 = 1, cost = 2 };

// 1000^level of the base unit; which levels a series uses depends on its base (SymbolUnit).
using SymbolUnit = std::int64_t;

// The most watt-hours one record may hold: far above what a UPS draws in a year, and low
// enough that the record times any ratio the options allow stays a finite float.
inline constexpr float kMaxWattHours = 1e15f;
// A raw history value read as a float; a text that is no number, or a number that is not
// between 0 and kMaxWattHours (NaN, infinities, negatives), reads as 0.
float raw_watt_hours(std::string_view text);
// The raw value as the chart keeps (and stores) it: the text itself when it reads as a positive
// number of watt-hours, else "0", so that a huge or damaged text is neither kept nor stored.
std::string bounded_raw_text(std::string_view text);

// Kilo-based series (energy in kWh, CO2 in kg) skip level 1: kWh, MWh, GWh. Unit-based ones
// (CO2 in lb, cost) use 0, 1, 2.
SymbolUnit symbol_level(float largest, bool kilo_based);
double level_divisor(SymbolUnit level, bool kilo_based);

struct energy_series {
    std::vector<float> kwh;
    std::vector<float> co2;
    std::vector<float> cost;
    SymbolUnit kwh_level{0};
    SymbolUnit co2_level{0};
    SymbolUnit cost_level{0};
};

// `co2_ratio` and `cost_ratio` per kWh in the selected units; `co2_in_kg` selects kg over lb.
energy_series scale_energy(const std::vector<float>& watt_hours, float co2_ratio, float cost_ratio,
                           bool co2_in_kg);

const std::vector<float>& series_of(const energy_series& series, PlotQuantity quantity);
// The plotted value: rounded to two fraction digits, as its text shows it.
float plot_value(float value);
std::vector<float> plot_values(const std::vector<float>& series);

}  // namespace valmon::halvex
