#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/plist.h"

// One year of watt-hour history as its file holds it: a dictionary with "version", "date"
// (creation day, 8 digits), the year's 12 month totals under "%04d", each month's day totals
// under "%04d%02d" and each recorded day's 24 hour totals under "%04d%02d%02d", all in Wh.
namespace valmond {

// Far above a full year's file (about 300 KB): anything larger is not one of ours.
inline constexpr std::size_t kMaxWattHistorySize = 4 * 1024 * 1024;

// Days of a month in the Gregorian calendar; 0 for a month outside 1..12.
int days_in_month(int year, int month);

// The key of the year's months (month and day 0), of a month's days (day 0), or of a day's hours.
std::string watt_history_key(int year, int month, int day);
// How many cells the array under that key holds: 12, the month's days, or 24. 0 when month or
// day is outside the calendar.
std::size_t watt_cell_count(int year, int month, int day);

// A new year's history created on `today`: all months and days at zero, and today's hours.
valmon::plist::Plist new_watt_history(const std::tm& today);

// A history read from its file's text: nullopt unless it is a property list whose top level is
// a dictionary. Its arrays are checked when they are read, not here.
std::optional<valmon::plist::Plist> parse_watt_history(std::string_view xml);

// The cells under one key, when that array is well-formed: the expected number of cells, each
// an integer. Anything else reads as absent.
std::optional<std::vector<std::int64_t>> read_watt_cells(valmon::plist::Node history, int year,
                                                         int month, int day);

// Adds `watt_hours` to cell `index` of the array under one key and returns the cell's new value.
// An array that is absent or malformed is replaced by one of the right size, keeping the
// integers it held at valid positions, so recording goes on. nullopt when the key or index is
// outside the calendar, or `history` is not a dictionary.
std::optional<std::int64_t> add_watt_cell(valmon::plist::Node history, int year, int month, int day,
                                          std::size_t index, std::int64_t watt_hours);

// The creation day, when it is 8 digits.
std::optional<std::string> watt_history_date(valmon::plist::Node history);

}  // namespace valmond
