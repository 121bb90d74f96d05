/*
 * Answers clients' energy questions with watt-hour figures. In reply mode each body line key=value
 * is looked up in a table of five keys. Each answer parses a date of the right length, asks the
 * watt-hour store and joins its cells with commas, or gives zeros where there is no data. In push
 * mode the current period's day, month and year totals are appended under the previous watt-hour
 * date. Alone mode answers nothing.
 */
#include "daemon/src/energy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/digits.h"
#include "daemon/src/local_time.h"
#include "daemon/src/protocol.h"
#include "daemon/src/protocol_lines.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/watthour.h"
#include "daemon/src/watthour_document.h"

namespace valmond {
namespace {

constexpr std::size_t kDayCells = 24;
constexpr std::size_t kWeekCells = 7;
constexpr std::size_t kYearCells = 12;

struct request_date {
    int year{0};
    int month{0};
    int day{0};
};

// Digits only, which parse_date checks first: "2024" gives 2024.
int number(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// "YYYY", "YYYYMM" or "YYYYMMDD" by the count of digits asked for, and nothing else: a date
// that is not in the calendar reads as none, and is answered as a date without data.
std::optional<request_date> parse_date(std::string_view value, std::size_t digits) {
    // The length must match exactly: "202403" asked as a day reads as none.
    if (value.size() != digits || !valmon::is_digits(value)) {
        return std::nullopt;
    }
    request_date date;
    date.year = number(value.substr(0, 4));
    if (digits >= 6) {
        date.month = number(value.substr(4, 2));
        if (date.month < 1 || date.month > 12) {
            return std::nullopt;
        }
    }
    if (digits == 8) {
        date.day = number(value.substr(6, 2));
        // Checked against the month's length, so a 29th in a month of 28 days reads as none.
        if (date.day < 1 || date.day > days_in_month(date.year, date.month)) {
            return std::nullopt;
        }
    }
    return date;
}

// {3, 0, 12} becomes "3,0,12"; no cells give an empty text.
std::string joined(const std::vector<std::int64_t>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        text += i == 0 ? "" : ",";
        text += std::to_string(cells[i]);
    }
    return text;
}

// The values found, or as many zeros as the question has cells.
std::string values_or_zeros(const watt_cells& cells, std::size_t zeros) {
    return joined(cells ? *cells : std::vector<std::int64_t>(zeros, 0));
}

std::string date_text(int year, int month, int day) {
    std::array<char, 48> text{};
    // 2024, 3, 7 gives "20240307"; the buffer leaves room for any int.
    std::snprintf(text.data(), text.size(), "%04d%02d%02d", year, month, day);
    return text.data();
}

std::string answer_min_date(std::string_view /*value*/) {
    std::optional<std::string> date;
    // Today's date is used when the store fails or holds no earliest date.
    if (getMinDate(date) && date) {
        return *date;
    }
    const std::tm today = current_local_time();
    // std::tm counts years from 1900 and months from 0.
    return date_text(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
}

std::string answer_day(std::string_view value) {
    watt_cells cells;
    if (const auto date = parse_date(value, 8)) {
        getDayWattageHour(date->year, date->month, date->day, cells);
    }
    return values_or_zeros(cells, kDayCells);
}

std::string answer_week(std::string_view value) {
    watt_cells cells;
    if (const auto date = parse_date(value, 8)) {
        getWeekWattageHour(date->year, date->month, date->day, cells);
    }
    return values_or_zeros(cells, kWeekCells);
}

std::string answer_month(std::string_view value) {
    watt_cells cells;
    int days = 0;
    if (const auto date = parse_date(value, 6)) {
        getMonthWattageHour(date->year, date->month, cells);
        // An invalid month leaves days at 0, so with no cells the answer is empty: "202313" gives
        // month= alone.
        days = getLastDayofMonth(date->year, date->month);
    }
    return values_or_zeros(cells, static_cast<std::size_t>(days));
}

std::string answer_year(std::string_view value) {
    watt_cells cells;
    if (const auto date = parse_date(value, 4)) {
        getYearWattageHour(date->year, cells);
    }
    return values_or_zeros(cells, kYearCells);
}

struct energy_row {
    std::string_view key;
    std::string (*answer)(std::string_view value);
};

constexpr std::array<energy_row, 5> kEnergyKeys{{
    {"min_date", answer_min_date},
    {"day", answer_day},
    {"week", answer_week},
    {"month", answer_month},
    {"year", answer_year},
}};

// A linear search of the five rows; an unknown key gives nullptr.
const energy_row* find_row(std::string_view key) {
    const auto row = std::find_if(kEnergyKeys.begin(), kEnergyKeys.end(),
                                  [key](const energy_row& r) { return r.key == key; });
    return row == kEnergyKeys.end() ? nullptr : &*row;
}

void append_push(std::string& response) {
    const std::tm& period = get_previous_watthour_date();
    std::vector<std::int64_t> totals;
    getCurrentPeriodWattageHour(totals);
    std::array<char, 64> date{};
    // Down to the hour: 2024-03-07 at 14h gives date=2024030714.
    std::snprintf(date.data(), date.size(), "date=%04d%02d%02d%02d\n", period.tm_year + 1900,
                  period.tm_mon + 1, period.tm_mday, period.tm_hour);
    response += "ENERGY_PUSH\n";
    response += date.data();
    // at() throws std::out_of_range if the store gives fewer than three totals.
    response += "day=" + std::to_string(totals.at(0)) + "\n";
    response += "month=" + std::to_string(totals.at(1)) + "\n";
    response += "year=" + std::to_string(totals.at(2)) + "\n";
    response += "\n";
}

bool append_reply(std::string_view request, std::string& response) {
    if (request.empty()) {
        return false;
    }
    std::size_t end = request.find('\n');
    if (end == std::string_view::npos) {
        // A request of one line, with no body, returns true and appends nothing.
        return true;
    }
    response += "ENERGY\n";
    bool recognised = false;
    std::string key;
    std::string value;  // a bare key keeps the previous line's value, as fetch_key_value leaves it
    // The first line, the request's name, is never parsed; each following one is, including the
    // text after the last newline.
    while (end != std::string_view::npos) {
        const std::size_t start = end + 1;
        end = request.find('\n', start);
        const std::string_view line = request.substr(start, end - start);
        // Lines that fetch_key_value rejects, and unknown keys, leave no trace in the reply.
        if (!fetch_key_value(line, key, value, kLineFieldSize)) {
            continue;
        }
        if (const energy_row* row = find_row(key)) {
            recognised = true;
            response += key + "=" + row->answer(value) + "\n";
        }
    }
    response += "\n";
    return recognised;
}

}  // namespace

bool get_energy_response(const std::string& request, std::string& response, int mode) {
    // Checked before the mode, so alone mode pushes nothing either.
    if (is_alone_mode()) {
        return false;
    }
    if (mode == MODE_PUSH) {
        append_push(response);
        return true;
    }
    return append_reply(request, response);
}

}  // namespace valmond
