/*
 * Calendar arithmetic on day values counting from 1970-01-01. day_from_civil and civil_from_day
 * convert between day values and year, month and day using 400-year eras, and the other helpers
 * build on them. Those helpers cover month lengths, seven-day week blocks from the 1st, weekdays
 * numbered 1 for Sunday to 7 for Saturday, and month or year steps that cap the day. local_day and
 * utc_day turn a time_t into a date through the C library.
 */
#include "client/halvex/core/chart_calendar.h"

#include <algorithm>

namespace valmon::halvex {

namespace {

// Division rounding toward negative infinity, so years before 0 fall in the right era. For
// example, floor_div(-1, 400) is -1, where plain / gives 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

day_value day_from_tm(const std::tm& when) {
    return day_from_civil(when.tm_year + 1900, when.tm_mon + 1, when.tm_mday);
}

}  // namespace

// Howard Hinnant's days-from-civil: exact for every Gregorian date.
day_value day_from_civil(int year, int month, int day) {
    // Years are counted from March, so February and its leap day end the year and mp 0 is March.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    // (153 * mp + 2) / 5 gives each month's day offset from 1 March. For example, mp 1 (April)
    // gives 31.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

day_value day_from_civil(const civil_date& date) {
    return day_from_civil(date.year, date.month, date.day);
}

civil_date civil_from_day(day_value day) {
    const std::int64_t z = day + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // The corrections at days 1460, 36524 and 146096 of the era take out leap days, so yoe is the
    // year within the era.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return {y, m, d};
}

int days_in_month(int year, int month) {
    constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

int week_blocks(int year, int month) {
    // Only a 28-day February has four blocks. Any month of 29 to 31 days has a fifth, partial
    // block.
    return days_in_month(year, month) == 28 ? 4 : 5;
}

int week_block(int day_of_month) {
    return (day_of_month - 1) / 7 + 1;
}

int weekday(day_value day) {
    // 1970-01-01 was a Thursday (5).
    return static_cast<int>((day % 7 + 7 + 4) % 7) + 1;
}

day_value first_day_of_week(day_value day, int first_weekday) {
    // Example: a Wednesday (4) with weeks starting on Monday (2) goes back (4 - 2 + 7) % 7 = 2
    // days.
    return day - (weekday(day) - first_weekday + 7) % 7;
}

std::array<int, 7> week_map(int first_weekday) {
    std::array<int, 7> map{};
    for (int i = 0; i < 7; ++i) {
        // Weekday 7 wraps to 0 under % 7 and is put back as 7. A first weekday of 2 gives 2, 3, 4,
        // 5, 6, 7, 1.
        const int entry = (first_weekday + i) % 7;
        map[static_cast<std::size_t>(i)] = entry == 0 ? 7 : entry;
    }
    return map;
}

int weekday_from_iso(int iso_weekday) {
    // ISO 7 (Sunday) becomes 1, and ISO 1 (Monday) becomes 2.
    return iso_weekday % 7 + 1;
}

day_value add_months(day_value day, int months) {
    const civil_date date = civil_from_day(day);
    // Months are counted as one running index so floor division splits it across year ends. For
    // example, January minus one month gives December of the year before.
    const std::int64_t index =
        static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + months;
    const int year = static_cast<int>(floor_div(index, 12));
    const int month = static_cast<int>(index - static_cast<std::int64_t>(year) * 12) + 1;
    // The day is capped at the target month's length, so 31 January plus one month gives 28 or 29
    // February.
    return day_from_civil(year, month, std::min(date.day, days_in_month(year, month)));
}

day_value add_years(day_value day, int years) {
    return add_months(day, years * 12);
}

day_value day_in_block(int year, int month, int block, int weekday_wanted) {
    const int last = days_in_month(year, month);
    const day_value block_start = day_from_civil(year, month, (block - 1) * 7 + 1);
    const day_value candidate = block_start + (weekday_wanted - weekday(block_start) + 7) % 7;
    const day_value month_end = day_from_civil(year, month, last);
    // In block 5, a weekday falling past the month's last day moves back a week into block 4.
    return candidate <= month_end ? candidate : candidate - 7;
}

day_value local_day(std::time_t when) {
    std::tm parts{};
    // The tm is filled locally, and only its year, month and day reach day_from_tm.
    localtime_r(&when, &parts);
    return day_from_tm(parts);
}

day_value utc_day(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    return day_from_tm(parts);
}

}  // namespace valmon::halvex
