/*
 * Places one hourly push from the daemon into the chart on screen. place_push checks the push's
 * shape, reads the date and hour from its ten-digit first item, and drops it when that date lies
 * outside the period of the picked day. It then picks the record index and the total that record
 * now holds, which the caller writes into its own series.
 */
#include "client/halvex/core/energy_push.h"

#include <algorithm>

namespace valmon::halvex {

namespace {

// True for one to 18 ASCII digits; an empty item, a sign, a space or a point fails.
bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number_at(const std::string& text, std::size_t at, std::size_t length) {
    // Callers pass only digit slices of at most four characters from a checked date, so the number
    // fits an int.
    return std::stoi(text.substr(at, length));
}

// Week periods compare the first day of each day's week, counted from week[0]; day periods need
// the very same day.
bool same_period(day_value a, day_value b, ChartPeriod period, const std::array<int, 7>& week) {
    const civil_date da = civil_from_day(a);
    const civil_date db = civil_from_day(b);
    switch (period) {
        case ChartPeriod::week:
            return first_day_of_week(a, week[0]) == first_day_of_week(b, week[0]);
        case ChartPeriod::month:
            return da.year == db.year && da.month == db.month;
        case ChartPeriod::year:
            return da.year == db.year;
        case ChartPeriod::day:
        default:
            return a == b;
    }
}

}  // namespace

std::optional<push_placement> place_push(const std::vector<std::string>& push, ChartPeriod period,
                                         day_value picked, const std::array<int, 7>& week,
                                         std::size_t count) {
    if (push.size() < 4 || push[0].size() != 10 || !all_digits(push[0]) ||
        !std::all_of(push.begin() + 1, push.begin() + 4, all_digits)) {
        return std::nullopt;
    }
    const civil_date date{number_at(push[0], 0, 4), number_at(push[0], 4, 2),
                          number_at(push[0], 6, 2)};
    const int hour = number_at(push[0], 8, 2);
    // Days outside the month and hours past 23 are refused here, before the date becomes a day
    // number.
    if (date.day < 1 || date.day > days_in_month(date.year, date.month) || hour > 23) {
        return std::nullopt;
    }
    const day_value day = day_from_civil(date);
    if (!same_period(day, picked, period, week)) {
        return std::nullopt;
    }
    push_placement placement;
    // The day view takes the hour's total at index hour, the week and month views the day's total,
    // and the year view the month's total. For a date text ending in day 15 and hour 14, the month
    // view gives index 14 with push[2] and the day view gives index 14 with push[1].
    switch (period) {
        case ChartPeriod::week: {
            const auto entry = std::find(week.begin(), week.end(), weekday(day));
            placement = {static_cast<std::size_t>(entry - week.begin()), push[2]};
            break;
        }
        case ChartPeriod::month:
            placement = {static_cast<std::size_t>(date.day - 1), push[2]};
            break;
        case ChartPeriod::year:
            placement = {static_cast<std::size_t>(date.month - 1), push[3]};
            break;
        case ChartPeriod::day:
        default:
            placement = {static_cast<std::size_t>(hour), push[1]};
            break;
    }
    if (placement.index >= count) {
        return std::nullopt;
    }
    return placement;
}

}  // namespace valmon::halvex
