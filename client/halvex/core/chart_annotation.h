#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "client/halvex/core/chart_navigation.h"
#include "client/halvex/core/energy_scaling.h"

// The hover annotation: its four lines and where it sits next to its point.
namespace valmon::halvex {

struct annotation_record {
    std::size_t x{0};
    float kwh{0};  // the three scaled values of the record
    float co2{0};
    float cost{0};
};

struct annotation_units {
    SymbolUnit kwh_level{0};
    SymbolUnit co2_level{0};
    SymbolUnit cost_level{0};
    bool co2_in_kg{true};
    std::string currency;  // as `currency_name` gives it
};

// The period's name of the record, then energy, CO2 and cost with their numbers right-aligned.
std::string annotation_text(ChartPeriod period, const annotation_record& record,
                            const annotation_units& units, const std::array<int, 7>& week);

struct displacement {
    double right{0};  // points to the right of the point
    double up{0};     // points above it
};
// Away from the chart's edges: sideways near the first and last records, down near the top of
// the Y range, up near its bottom.
displacement annotation_displacement(std::size_t x, std::size_t count, float y, double interval,
                                     double range_length);

}  // namespace valmon::halvex
