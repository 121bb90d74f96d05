/*
 * Answers history queries with copies of the arrays fetched through getWattageHourPropertyList.
 * The year, month and day readers all pass through getWattageHour, and the cells it picks depend
 * on which of month and day are set. The week reader builds seven days from one month's array and,
 * when that month runs out, from the next month's.
 */
#include "daemon/src/watthour_query.h"

#include <cstddef>

#include "daemon/src/watthour_document.h"
#include "daemon/src/watthour_history.h"

namespace valmond {
namespace {

constexpr std::size_t kWeekDays = 7;

}  // namespace

bool getWattageHour(int year, int month, int day, watt_cells& out) {
    // A year below 1 gives no data and success, and no file is touched.
    if (year < 1) {
        out.reset();
        return true;
    }
    watt_history* history = nullptr;
    if (!getWattageHourPropertyList(year, history)) {
        return false;
    }
    // A null history stands for a missing file of another year and counts as no data. The cells
    // are copied, so `out` stays valid after the cache is emptied.
    const auto cells = history != nullptr ? history->cells(month, day) : std::nullopt;
    if (cells) {
        out.emplace(cells->begin(), cells->end());
    } else {
        out.reset();
    }
    return true;
}

bool getYearWattageHour(int year, watt_cells& out) {
    return getWattageHour(year, 0, 0, out);
}

bool getMonthWattageHour(int year, int month, watt_cells& out) {
    return getWattageHour(year, month, 0, out);
}

bool getDayWattageHour(int year, int month, int day, watt_cells& out) {
    return getWattageHour(year, month, day, out);
}

bool getWeekWattageHour(int year, int month, int day, watt_cells& out) {
    watt_cells days;
    if (!getMonthWattageHour(year, month, days)) {
        return false;
    }
    // The month's array was checked against its length, so every day of it can be read.
    if (!days || day < 1 || static_cast<std::size_t>(day) > days->size()) {
        return true;
    }
    std::vector<std::int64_t> week(kWeekDays, 0);
    std::size_t filled = 0;
    // Example: day 28 of a 30-day month copies days 28, 29 and 30 into the first three slots, and
    // the next month fills the other four.
    for (std::size_t d = static_cast<std::size_t>(day); d <= days->size() && filled < kWeekDays;
         ++d) {
        week[filled++] = (*days)[d - 1];
    }
    if (filled < kWeekDays) {
        // December continues into January of the following year.
        const int next_year = month == 12 ? year + 1 : year;
        const int next_month = month == 12 ? 1 : month + 1;
        watt_cells next;
        if (!getMonthWattageHour(next_year, next_month, next)) {
            return false;
        }
        // Slots stay 0 when the next month has no data.
        for (std::size_t d = 0; next && filled < kWeekDays; ++d) {
            week[filled++] = (*next)[d];
        }
    }
    out = std::move(week);
    return true;
}

int getLastDayofMonth(int year, int month) {
    if (year < 1900 || month < 0) {
        return 0;
    }
    // As mktime normalises day 0 of the following month.
    const long long months = static_cast<long long>(year) * 12 + (month - 1);
    // Example: month 0 gives year*12 − 1, which splits into the year before and month 12. Month 13
    // gives year*12 + 12, which splits into the next year and month 1.
    return days_in_month(static_cast<int>(months / 12), static_cast<int>(months % 12) + 1);
}

}  // namespace valmond
