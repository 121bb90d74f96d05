#pragma once

#include <string>
#include <vector>

#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/core/chart_navigation.h"

// What the year, month and week/day popups offer for a picked day and the recorded range, and
// which of their items they show.
namespace valmon::halvex {

std::vector<std::string> year_titles(const picker_range& range);
std::vector<std::string> month_titles(day_value picked, const picker_range& range);
// Days ("%d") in day mode, week blocks ("W%d") in week mode.
std::vector<std::string> week_day_titles(day_value picked, const picker_range& range,
                                         bool week_mode);

struct picker_titles {
    std::string year;
    std::string month;
    std::string week_day;
};
picker_titles shown_titles(day_value date, bool week_mode);

// The chart's month names ("January".."December") and weekday names ("Sunday".."Saturday",
// `weekday` 1..7), cut to three letters when abbreviated. Empty outside their range.
std::string month_name(int month_index, bool abbreviated);
std::string weekday_name(int weekday, bool abbreviated);
// The first month index (0..11) whose name begins with `text` (abbreviated) or is `text`;
// -1 for none.
int month_index(const std::string& text, bool abbreviated);

}  // namespace valmon::halvex
