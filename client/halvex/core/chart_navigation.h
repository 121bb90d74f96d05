#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "client/halvex/core/chart_calendar.h"

// Moving the chart's picked day: the period steps, the three date popups and the range set.
// Each returns the new picked day, or nullopt when the action changes nothing.
namespace valmon::halvex {

enum class ChartPeriod : std::uint64_t { day = 0, week = 1, month = 2, year = 3 };

// How many records a chart of `period` around `picked` has: 24 hours, 7 days, the days of its
// month or 12 months.
std::size_t record_count(ChartPeriod period, day_value picked);
// A list of `count` values can be a reply for `period`: any month length for a month.
bool fits_period(ChartPeriod period, std::size_t count);

// The recorded range: the first day with history to today.
struct picker_range {
    day_value first{0};
    day_value today{0};
};

day_value clamp_to_range(day_value day, const picker_range& range);

struct range_setting {
    picker_range range;
    day_value picked{0};
    bool clamped{false};  // the picked day had to move into the range
};
// The first day is never after today: one that is makes today the first day.
range_setting set_range(day_value picked, day_value first, day_value today);

// One period back (-1) or forward (+1), clamped; nothing at the first day or today.
std::optional<day_value> step_period(day_value picked, ChartPeriod period, int direction,
                                     const picker_range& range);

// A year or month chosen in its popup. In week mode the target keeps the picked day's week
// block (at most the target month's blocks) and weekday; otherwise its day of month.
std::optional<day_value> choose_year(day_value picked, int year, bool week_mode,
                                     const picker_range& range);
std::optional<day_value> choose_month(day_value picked, int month, bool week_mode,
                                      const picker_range& range);
// A day (day mode) or week block (week mode) chosen in the week/day popup: not clamped to the
// range, but kept in the picked day's month.
std::optional<day_value> choose_week_day(day_value picked, int number, bool week_mode);

}  // namespace valmon::halvex
