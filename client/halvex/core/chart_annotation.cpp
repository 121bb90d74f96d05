/*
 * Builds the hover annotation for one chart record: its text and its offset from the point.
 * annotation_text puts the period's label for the record's x first. Below it come energy, CO2 and
 * cost, each written with two decimals, padded to the widest value, then a level prefix and a unit
 * name. annotation_displacement chooses the offset from where x sits among the records and how y
 * compares with the Y interval and range length.
 */
#include "client/halvex/core/chart_annotation.h"

#include <algorithm>

#include "client/halvex/core/energy_conversion.h"
#include "client/halvex/core/picker_lists.h"

namespace valmon::halvex {

namespace {

// For a week chart, x is mapped through `week` to a weekday number, and an x past its seven
// entries gives an empty label. Month days count from 1; hours count from 0.
std::string first_line(ChartPeriod period, std::size_t x, const std::array<int, 7>& week) {
    switch (period) {
        case ChartPeriod::week:
            return x < week.size() ? weekday_name(week[x], false) : std::string{};
        case ChartPeriod::month:
            return "Day " + std::to_string(x + 1);
        case ChartPeriod::year:
            return month_name(static_cast<int>(x), false);
        case ChartPeriod::day:
        default:
            return "Hour " + std::to_string(x);
    }
}

// A level outside 0..3 gives an empty prefix instead of indexing past the row.
std::string_view pick(const std::array<std::string_view, 4>& row, SymbolUnit level) {
    return level >= 0 && level <= 3 ? row[static_cast<std::size_t>(level)] : std::string_view{};
}

}  // namespace

std::string annotation_text(ChartPeriod period, const annotation_record& record,
                            const annotation_units& units, const std::array<int, 7>& week) {
    const std::array<std::string, 3> values{numberToString(record.kwh, 2),
                                            numberToString(record.co2, 2),
                                            numberToString(record.cost, 2)};
    const std::array<std::string, 3> prefixes{
        std::string{pick({"k", "", "M", "G"}, units.kwh_level)},
        std::string{units.co2_in_kg ? pick({"kg", "", "t", "kt"}, units.co2_level)
                                    : pick({"", "k", "M", ""}, units.co2_level)},
        std::string{pick({"", "k", "M", ""}, units.cost_level)}};
    const std::array<std::string, 3> unit_names{"Wh", units.co2_in_kg ? " CO2" : "lb CO2",
                                                units.currency};
    // For example, "12.5", "3" and "0.75" give a width of 4, so "3" gets three spaces before it
    // and the numbers line up on the right.
    std::size_t width = 0;
    for (const std::string& value : values) {
        width = std::max(width, value.size());
    }
    std::string text = first_line(period, record.x, week);
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += "\n" + std::string(width - values[i].size(), ' ') + values[i] + " " + prefixes[i] +
                unit_names[i];
    }
    return text;
}

displacement annotation_displacement(std::size_t x, std::size_t count, float y, double interval,
                                     double range_length) {
    displacement moved;
    // The first three and last three records push the box inward by 60 points. With 24 records, x
    // 20 stays centred (20 + 3 < 24) and x 21 moves left.
    if (x <= 2) {
        moved.right = 60;
    } else if (x + 3 < count) {
        moved.right = 0;
    } else {
        moved.right = -60;
    }
    const double value = y;
    // A value below one interval moves up off the bottom, unless it is also past half of a short
    // range. A value within one interval of the top moves down.
    if (interval > value) {
        moved.up = value > range_length / 2 ? -30 : 40;
    } else {
        moved.up = value >= range_length - interval ? -30 : 0;
    }
    return moved;
}

}  // namespace valmon::halvex
