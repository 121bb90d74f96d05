/*
 * Computes the chart axes' texts and Y scale. y_scale splits at 1 between a power-of-ten helper
 * and a tenths helper, each returning an interval and a top. x_title and x_labels name each
 * period's records, and x_label_step thins those labels using their measured widths so neighbours
 * keep a gap. y_title names the plotted quantity at its scaling level, using tables indexed by
 * that level.
 */
#include "client/halvex/core/chart_axes.h"

#include <cmath>

#include "client/halvex/core/picker_lists.h"

namespace valmon::halvex {

namespace {

// A power of ten as the interval, so the range holds at most eleven of them whatever the value.
y_axis_scale scale_above_one(double largest) {
    // Example: 347.6 rounds to 348. p grows to 100, since 348 > 100 but not > 1000, and the top is
    // floor(3.48) * 100 + 100 = 400.
    const double m = std::round(largest);
    double p = 1;
    while (m > 10 * p) {
        p *= 10;
    }
    return {p, std::floor(m / p) * p + p};
}

// Steps of 0.002 up to 0.01, then of 0.02: the first step at or above the largest value,
// rounded up to tenths, is the interval.
y_axis_scale scale_up_to_one(float largest) {
    const double l = largest;
    double v = 0.002;
    double step = 0.002;
    // Whenever v equals 10^-(e-1), e drops by one and the step becomes twice that power. For
    // example, after reaching 0.01 the step would become 0.02.
    int e = 3;
    while (v <= 1.0) {
        if (v == std::pow(10.0, -(e - 1))) {
            e -= 1;
            step = 2 * std::pow(10.0, -e);
        }
        if (v >= l) {
            break;
        }
        v += step;
    }
    // Rounding up to tenths gives an interval of 0.1 for any small largest value. For example,
    // 0.03 stops v near 0.03, and ceil(0.3) / 10 is 0.1.
    const double interval = std::ceil(10 * std::min(v, 1.0)) / 10;
    const double top = (l / interval) * interval + interval;
    return {interval, std::ceil(10 * top) / 10};
}

}  // namespace

y_axis_scale y_scale(float largest) {
    // Nothing to show below the line: NaN, infinities and negatives draw as an empty chart.
    if (!std::isfinite(largest) || largest < 0.0f) {
        return scale_up_to_one(0.0f);
    }
    // Exactly 1.0 goes to the tenths helper, not the power-of-ten one.
    return largest > 1.0f ? scale_above_one(largest) : scale_up_to_one(largest);
}

std::string x_title(ChartPeriod period) {
    switch (period) {
        case ChartPeriod::week:
        case ChartPeriod::month:
            return "Days";
        case ChartPeriod::year:
            return "Months";
        case ChartPeriod::day:
        default:
            return "Hours";
    }
}

std::size_t x_label_step(const std::vector<double>& widths, double plot_width, double gap) {
    const std::size_t count = widths.size();
    // With fewer than two labels nothing can overlap, so every label is shown.
    if (count < 2) {
        return 1;
    }
    // Not laid out yet (or no room at all): the first label alone.
    if (!(plot_width > 0)) {
        return count;
    }
    // spacing is the distance between neighbouring record centres. A step fits when, for each
    // shown pair, half their summed widths plus gap fit within step spacings. Example: widths of
    // 30, gap 10, spacing 20. Step 1 needs 40 but has 20, so it fails; step 2 needs 40 and has 40,
    // so it fits.
    const double spacing = plot_width / static_cast<double>(count - 1);
    const auto fits = [&](std::size_t step) {
        for (std::size_t i = 0; i + step < count; i += step) {
            if ((widths[i] + widths[i + step]) / 2 + gap > static_cast<double>(step) * spacing) {
                return false;
            }
        }
        return true;
    };
    // Steps are tried from 1 upward, so the densest labelling that fits is returned.
    for (std::size_t step = 1; step < count; ++step) {
        if (fits(step)) {
            return step;
        }
    }
    return count;
}

std::vector<std::string> x_labels(ChartPeriod period, std::size_t count,
                                  const std::array<int, 7>& week) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < count; ++i) {
        switch (period) {
            case ChartPeriod::week:
                // Same week mapping as the annotation, but with abbreviated names.
                labels.push_back(i < week.size() ? weekday_name(week[i], true) : std::string{});
                break;
            case ChartPeriod::month:
                labels.push_back(std::to_string(i + 1));
                break;
            case ChartPeriod::year:
                labels.push_back(month_name(static_cast<int>(i), true));
                break;
            case ChartPeriod::day:
            default:
                labels.push_back(std::to_string(i));
                break;
        }
    }
    return labels;
}

std::string y_title(PlotQuantity quantity, bool co2_in_kg, SymbolUnit level,
                    std::string_view currency) {
    // Levels outside 0..3 return empty before any table is indexed.
    if (level < 0 || level > 3) {
        return {};
    }
    const auto at = static_cast<std::size_t>(level);
    switch (quantity) {
        case PlotQuantity::co2: {
            // Some table entries are empty, so those levels give an empty title.
            const std::array<std::string_view, 4> lb{"lb", "klb", "Mlb", ""};
            const std::array<std::string_view, 4> kg{"kg", "", "t", "kt"};
            return std::string{co2_in_kg ? kg[at] : lb[at]};
        }
        case PlotQuantity::cost: {
            const std::array<std::string_view, 4> prefix{"", "k", "M", "G"};
            return std::string{prefix[at]} + std::string{currency};
        }
        case PlotQuantity::energy:
        default: {
            const std::array<std::string_view, 4> energy{"kWh", "", "MWh", "GWh"};
            return std::string{energy[at]};
        }
    }
}

}  // namespace valmon::halvex
