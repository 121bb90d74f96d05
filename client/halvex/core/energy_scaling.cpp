/*
 * Turns raw watt-hour texts into the energy, CO2 and cost series the chart plots. Raw texts are
 * bounded first. scale_energy converts each record to kWh and multiplies it by the two ratios,
 * then rescales each series by its own largest value. plot_value rounds a scaled value to what its
 * label shows.
 */
#include "client/halvex/core/energy_scaling.h"

#include <algorithm>

#include "client/halvex/core/energy_conversion.h"

namespace valmon::halvex {

namespace {

// Longer than any number of watt-hours needs: a longer text is damaged, whatever it starts with.
constexpr std::size_t kMaxRawText = 64;

float largest(const std::vector<float>& series) {
    // An empty series counts as 0, so it stays at level 0.
    return series.empty() ? 0.0f : *std::max_element(series.begin(), series.end());
}

SymbolUnit rescale(std::vector<float>& series, bool kilo_based) {
    const SymbolUnit level = symbol_level(largest(series), kilo_based);
    const double divisor = level_divisor(level, kilo_based);
    // Level 0 divides by one, so the loop is skipped. A kilo-based series whose largest value is
    // 1500 kWh gets level 2 and divisor 1000, so 1500 becomes 1.5 (MWh).
    if (level != 0) {
        for (float& value : series) {
            value = static_cast<float>(static_cast<double>(value) / divisor);
        }
    }
    return level;
}

}  // namespace

float raw_watt_hours(std::string_view text) {
    if (text.size() > kMaxRawText) {
        return 0.0f;
    }
    const float value = leading_number(text);
    // NaN fails both comparisons, so it reads as 0 too.
    return value >= 0.0f && value <= kMaxWattHours ? value : 0.0f;
}

std::string bounded_raw_text(std::string_view text) {
    return raw_watt_hours(text) > 0.0f ? std::string{text} : std::string{"0"};
}

SymbolUnit symbol_level(float largest_value, bool kilo_based) {
    if (largest_value > 999999.0f) {
        return kilo_based ? 3 : 2;
    }
    if (largest_value > 999.0f) {
        return kilo_based ? 2 : 1;
    }
    return 0;
}

double level_divisor(SymbolUnit level, bool kilo_based) {
    // For a kilo-based series, level 0 gives -1 steps and level 2 gives one step, so kWh divides
    // by 1 and MWh by 1000.
    const SymbolUnit steps = kilo_based ? level - 1 : level;
    double divisor = 1.0;
    for (SymbolUnit i = 0; i < steps; ++i) {
        divisor *= 1000.0;
    }
    return divisor;
}

energy_series scale_energy(const std::vector<float>& watt_hours, float co2_ratio, float cost_ratio,
                           bool co2_in_kg) {
    energy_series series;
    for (const float wh : watt_hours) {
        const auto kwh = static_cast<float>(static_cast<double>(wh) / 1000.0);
        series.kwh.push_back(kwh);
        // CO2 and cost come from the unscaled kWh, since rescaling runs only after the loop.
        series.co2.push_back(kwh * co2_ratio);
        series.cost.push_back(kwh * cost_ratio);
    }
    series.kwh_level = rescale(series.kwh, true);
    series.co2_level = rescale(series.co2, co2_in_kg);
    series.cost_level = rescale(series.cost, false);
    return series;
}

const std::vector<float>& series_of(const energy_series& series, PlotQuantity quantity) {
    switch (quantity) {
        case PlotQuantity::co2:
            return series.co2;
        case PlotQuantity::cost:
            return series.cost;
        case PlotQuantity::energy:
        default:
            return series.kwh;
    }
}

float plot_value(float value) {
    // Rounding goes through the text, so 1.2345 becomes "1.23" and is read back as 1.23.
    return leading_number(numberToString(static_cast<double>(value), 2));
}

std::vector<float> plot_values(const std::vector<float>& series) {
    std::vector<float> values;
    values.reserve(series.size());
    std::transform(series.begin(), series.end(), std::back_inserter(values), plot_value);
    return values;
}

}  // namespace valmon::halvex
