#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Reading the history: copies of its arrays. Months are 1 to 12, days 1 to 31, times local.
namespace valmond {

// The cells of one array; nullopt when there is no such data.
using watt_cells = std::optional<std::vector<std::int64_t>>;

// The year's 12 months (month and day 0 or less), a month's days (day 0 or less) or a day's 24
// hours. No data (true) for a year below 1, a missing file, or an array that is absent or
// malformed; false when the file cannot be read.
bool getWattageHour(int year, int month, int day, watt_cells& out);
bool getYearWattageHour(int year, watt_cells& out);
bool getMonthWattageHour(int year, int month, watt_cells& out);
bool getDayWattageHour(int year, int month, int day, watt_cells& out);
// Seven daily values from `day` on, running into the next month (and year) when the month ends;
// days of a next month without data are 0. `out` is left alone when the first month has no data
// or `day` is not one of its days.
bool getWeekWattageHour(int year, int month, int day, watt_cells& out);

// Days in a month; month 0 is the December before and month 13 the January after. 0 for a year
// below 1900 or a month below 0.
int getLastDayofMonth(int year, int month);

}  // namespace valmond
