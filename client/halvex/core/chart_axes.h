#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/halvex/core/chart_navigation.h"
#include "client/halvex/core/energy_scaling.h"

// The chart's axes: titles, the X labels of each period and the Y interval and top.
namespace valmon::halvex {

struct y_axis_scale {
    double interval{0.1};
    double top{0.1};
};
// From the largest plotted value: a power of ten above 1, steps of tenths below. The range
// holds at most eleven intervals for any value; NaN, infinities and negatives give the empty
// chart's scale.
y_axis_scale y_scale(float largest);

std::string x_title(ChartPeriod period);

// Which X labels fit: labels `widths` wide sit centred on records spread evenly over
// `plot_width`, and every step-th from the first is shown. The smallest step that keeps `gap`
// between neighbours; the record count (the first label alone) when none does.
std::size_t x_label_step(const std::vector<double>& widths, double plot_width, double gap);

// One label per record: hours, weekday abbreviations in the week's order, days, months.
std::vector<std::string> x_labels(ChartPeriod period, std::size_t count,
                                  const std::array<int, 7>& week);

// The Y title for the plotted quantity and its level; empty for a level without a title (the
// title then stays as it was). `currency` as `currency_name` gives it.
std::string y_title(PlotQuantity quantity, bool co2_in_kg, SymbolUnit level,
                    std::string_view currency);

}  // namespace valmon::halvex
