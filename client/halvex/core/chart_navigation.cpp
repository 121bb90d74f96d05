/*
 * Moves the chart's picked day with the calendar helpers. set_range fixes the recorded range and
 * clamps the picked day into it. step_period moves by one period. choose_year and choose_month
 * carry the day's place in its month to another month, and choose_week_day moves within the picked
 * month. Every result except choose_week_day's goes through clamp_to_range.
 */
#include "client/halvex/core/chart_navigation.h"

#include <algorithm>

namespace valmon::halvex {

std::size_t record_count(ChartPeriod period, day_value picked) {
    switch (period) {
        case ChartPeriod::week:
            return 7;
        case ChartPeriod::month: {
            const civil_date date = civil_from_day(picked);
            // A month chart's count follows the picked day's month, so it is 28 to 31.
            return static_cast<std::size_t>(days_in_month(date.year, date.month));
        }
        case ChartPeriod::year:
            return 12;
        case ChartPeriod::day:
        default:
            return 24;
    }
}

bool fits_period(ChartPeriod period, std::size_t count) {
    switch (period) {
        case ChartPeriod::day:
            return count == 24;
        case ChartPeriod::week:
            return count == 7;
        case ChartPeriod::month:
            return count >= 28 && count <= 31;
        case ChartPeriod::year:
            return count == 12;
    }
    // Reached only for a value outside the four named periods.
    return false;
}

namespace {

day_value same_place_in_month(day_value picked, int year, int month, bool week_mode) {
    const civil_date from = civil_from_day(picked);
    if (week_mode) {
        // The block is capped at the target month's count, so block 5 carried into a 28-day
        // February becomes block 4.
        const int block = std::min(week_block(from.day), week_blocks(year, month));
        return day_in_block(year, month, block, weekday(picked));
    }
    // Example: the 31st carried into April gives 30 April.
    return day_from_civil(year, month, std::min(from.day, days_in_month(year, month)));
}

}  // namespace

day_value clamp_to_range(day_value day, const picker_range& range) {
    // The upper bound is never below range.first, so the bounds stay ordered even when today
    // precedes first. Every day then maps to first.
    return std::clamp(day, range.first, std::max(range.first, range.today));
}

range_setting set_range(day_value picked, day_value first, day_value today) {
    range_setting setting;
    // Example: first 100 and today 90 give the range 90..90.
    setting.range = {std::min(first, today), today};
    setting.picked = clamp_to_range(picked, setting.range);
    setting.clamped = setting.picked != picked;
    return setting;
}

std::optional<day_value> step_period(day_value picked, ChartPeriod period, int direction,
                                     const picker_range& range) {
    // Already at the end in the chosen direction, nothing changes. A step from elsewhere that
    // passes an end is clamped onto it.
    if ((direction < 0 && picked == range.first) || (direction > 0 && picked == range.today)) {
        return std::nullopt;
    }
    day_value moved = picked;
    switch (period) {
        case ChartPeriod::week:
            moved = picked + 7 * direction;
            break;
        case ChartPeriod::month:
            moved = add_months(picked, direction);
            break;
        case ChartPeriod::year:
            moved = add_years(picked, direction);
            break;
        case ChartPeriod::day:
        default:
            moved = picked + direction;
            break;
    }
    return clamp_to_range(moved, range);
}

std::optional<day_value> choose_year(day_value picked, int year, bool week_mode,
                                     const picker_range& range) {
    const civil_date from = civil_from_day(picked);
    // Choosing the current year changes nothing. Any other year is clamped to the range
    // afterwards.
    if (year == from.year) {
        return std::nullopt;
    }
    return clamp_to_range(same_place_in_month(picked, year, from.month, week_mode), range);
}

std::optional<day_value> choose_month(day_value picked, int month, bool week_mode,
                                      const picker_range& range) {
    const civil_date from = civil_from_day(picked);
    // Months outside 1..12 are ignored, like the current month.
    if (month == from.month || month < 1 || month > 12) {
        return std::nullopt;
    }
    return clamp_to_range(same_place_in_month(picked, from.year, month, week_mode), range);
}

std::optional<day_value> choose_week_day(day_value picked, int number, bool week_mode) {
    const civil_date from = civil_from_day(picked);
    // In week mode, number is a week block; otherwise it is a day of the month.
    const int current = week_mode ? week_block(from.day) : from.day;
    if (number == current || number < 1) {
        return std::nullopt;
    }
    // Example: in week mode, going from block 2 to block 4 moves 14 days forward and keeps the
    // weekday.
    const day_value moved = picked + static_cast<day_value>(number - current) * (week_mode ? 7 : 1);
    // Block 5 lacks some weekdays: a whole-week move there would leave the month shown.
    const day_value month_end =
        day_from_civil(from.year, from.month, days_in_month(from.year, from.month));
    return std::min(moved, month_end);
}

}  // namespace valmon::halvex
