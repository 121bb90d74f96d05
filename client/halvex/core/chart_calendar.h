#pragma once

#include <array>
#include <cstdint>
#include <ctime>

// The chart's calendar: Gregorian, every date a whole day. A day value counts days since
// 1970-01-01, so it is the day of its 00:00 UTC instant and needs no time zone to read.
namespace valmon::halvex {

using day_value = std::int64_t;

struct civil_date {
    int year{1970};
    int month{1};  // 1..12
    int day{1};    // 1..31

    friend bool operator==(const civil_date&, const civil_date&) = default;
};

day_value day_from_civil(int year, int month, int day);
day_value day_from_civil(const civil_date& date);
civil_date civil_from_day(day_value day);

// Days of the month; 0 outside 1..12.
int days_in_month(int year, int month);
// Week blocks of a month: days 1-7 are block 1, 8-14 block 2 and so on; 4 or 5 blocks.
int week_blocks(int year, int month);
int week_block(int day_of_month);

// 1 Sunday to 7 Saturday.
int weekday(day_value day);
// The first day of the calendar week holding `day`, weeks starting on `first_weekday` (1..7).
day_value first_day_of_week(day_value day, int first_weekday);
// Entry i is the weekday of record i of a week chart starting on `first_weekday`.
std::array<int, 7> week_map(int first_weekday);
// From an ISO weekday (1 Monday to 7 Sunday) to the chart's numbering.
int weekday_from_iso(int iso_weekday);

// Calendar steps; a month or year step onto a day the target month lacks gives its last day.
day_value add_months(day_value day, int months);
day_value add_years(day_value day, int years);

// The day of week block `block` of the month falling on `weekday`. Block 5 lacks some weekdays:
// then the last such weekday of the month.
day_value day_in_block(int year, int month, int block, int weekday);

// The calendar date of `when` in the local time zone (the daemon keeps its history by local
// date, so this is "today"), and in UTC.
day_value local_day(std::time_t when);
day_value utc_day(std::time_t when);

}  // namespace valmon::halvex
