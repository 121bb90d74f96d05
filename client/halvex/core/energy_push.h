#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/core/chart_navigation.h"

// Where an hourly push lands in the chart: the record its own date gives, in the period shown.
namespace valmon::halvex {

struct push_placement {
    std::size_t index{0};
    std::string value;  // the new raw total of that record, in Wh
};

// `push` is the date ("YYYYMMDDHH"), then the hour's, the day's and the month's totals. Nothing
// when the push is short or malformed, when its date lies outside the period of `picked`, or
// when its record is not among the `count` shown.
std::optional<push_placement> place_push(const std::vector<std::string>& push, ChartPeriod period,
                                         day_value picked, const std::array<int, 7>& week,
                                         std::size_t count);

}  // namespace valmon::halvex
