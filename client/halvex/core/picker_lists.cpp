/*
 * Builds the items of the year, month and week/day pickers from a picked day and a recorded range
 * from range.first to range.today, and maps month and weekday numbers to English names. Each list
 * starts at the first recorded year, month or day only when the picked day lies in that same year
 * or month, and ends at today's only when it lies in today's; otherwise it covers the whole year
 * or month. shown_titles formats one date with the same abbreviated month names and "W" block
 * titles the lists use, so the shown text matches one of the offered items.
 */
#include "client/halvex/core/picker_lists.h"

#include <array>
#include <string_view>

namespace valmon::halvex {

namespace {

constexpr std::array<std::string_view, 12> kMonths{"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};

// Every name in both tables has at least three letters, so an abbreviation is always exactly
// three.
std::string cut(std::string_view name, bool abbreviated) {
    return std::string{abbreviated ? name.substr(0, 3) : name};
}

std::string block_title(int block) {
    return "W" + std::to_string(block);
}

}  // namespace

std::vector<std::string> year_titles(const picker_range& range) {
    std::vector<std::string> titles;
    // Inclusive of today's year; if the first year is later than today's, the list is empty.
    for (int year = civil_from_day(range.first).year; year <= civil_from_day(range.today).year;
         ++year) {
        titles.push_back(std::to_string(year));
    }
    return titles;
}

std::vector<std::string> month_titles(day_value picked, const picker_range& range) {
    const civil_date p = civil_from_day(picked);
    const civil_date f = civil_from_day(range.first);
    const civil_date t = civil_from_day(range.today);
    // Example: first in May 2023, today in February 2024; a day picked in 2023 offers
    // May..December, one picked in 2024 offers January..February.
    const int from = p.year == f.year ? f.month : 1;
    const int to = p.year == t.year ? t.month : 12;
    std::vector<std::string> titles;
    for (int month = from; month <= to; ++month) {
        // civil_date months are 1-based here, while month_name takes indexes 0..11.
        titles.push_back(month_name(month - 1, true));
    }
    return titles;
}

std::vector<std::string> week_day_titles(day_value picked, const picker_range& range,
                                         bool week_mode) {
    const civil_date p = civil_from_day(picked);
    const civil_date f = civil_from_day(range.first);
    const civil_date t = civil_from_day(range.today);
    const bool in_first_month = p.year == f.year && p.month == f.month;
    const bool in_today_month = p.year == t.year && p.month == t.month;
    std::vector<std::string> titles;
    if (week_mode) {
        // Week mode bounds by the blocks holding first's and today's days, else block 1 up to
        // week_blocks for that month.
        const int from = in_first_month ? week_block(f.day) : 1;
        const int to = in_today_month ? week_block(t.day) : week_blocks(p.year, p.month);
        for (int block = from; block <= to; ++block) {
            titles.push_back(block_title(block));
        }
        return titles;
    }
    const int from = in_first_month ? f.day : 1;
    const int to = in_today_month ? t.day : days_in_month(p.year, p.month);
    for (int day = from; day <= to; ++day) {
        titles.push_back(std::to_string(day));
    }
    return titles;
}

picker_titles shown_titles(day_value date, bool week_mode) {
    const civil_date d = civil_from_day(date);
    return {std::to_string(d.year), month_name(d.month - 1, true),
            week_mode ? block_title(week_block(d.day)) : std::to_string(d.day)};
}

std::string month_name(int month_index, bool abbreviated) {
    if (month_index < 0 || month_index >= static_cast<int>(kMonths.size())) {
        return {};
    }
    return cut(kMonths[static_cast<std::size_t>(month_index)], abbreviated);
}

std::string weekday_name(int weekday, bool abbreviated) {
    if (weekday < 1 || weekday > static_cast<int>(kWeekdays.size())) {
        return {};
    }
    // Weekday 1 is Sunday, index 0 of kWeekdays.
    return cut(kWeekdays[static_cast<std::size_t>(weekday - 1)], abbreviated);
}

int month_index(const std::string& text, bool abbreviated) {
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        const bool match =
            abbreviated ? kMonths[i].substr(0, text.size()) == text : kMonths[i] == text;
        if (match) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace valmon::halvex
