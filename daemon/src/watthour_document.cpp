#include "daemon/src/watthour_document.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace valmond {
namespace {

using valmon::plist::Node;
using valmon::plist::Plist;

constexpr std::size_t kMonths = 12;
constexpr std::size_t kHours = 24;

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

Plist integer_array(const std::vector<std::int64_t>& cells) {
    Plist array = Plist::new_array();
    for (const std::int64_t cell : cells) {
        array.node().append(Plist::new_integer(cell));
    }
    return array;
}

// A cell never wraps around, whatever a damaged file held.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) {
        return sum;
    }
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// The integers of a damaged array at the positions that are still valid; zeros elsewhere.
std::vector<std::int64_t> salvaged_cells(Node array, std::size_t count) {
    std::vector<std::int64_t> cells(count, 0);
    for (std::size_t i = 0; i < std::min(count, array.size()); ++i) {
        cells[i] = array.at(i).integer().value_or(0);
    }
    return cells;
}

bool is_date_text(const std::string& text) {
    return text.size() == 8 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int days_in_month(int year, int month) {
    static constexpr std::array<int, kMonths> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

std::string watt_history_key(int year, int month, int day) {
    std::array<char, 48> key{};
    if (month <= 0 && day <= 0) {
        std::snprintf(key.data(), key.size(), "%04d", year);
    } else if (day > 0) {
        std::snprintf(key.data(), key.size(), "%04d%02d%02d", year, month, day);
    } else {
        std::snprintf(key.data(), key.size(), "%04d%02d", year, month);
    }
    return key.data();
}

std::size_t watt_cell_count(int year, int month, int day) {
    if (month <= 0 && day <= 0) {
        return kMonths;
    }
    const int days = days_in_month(year, month);
    if (day <= 0) {
        return static_cast<std::size_t>(days);
    }
    return day <= days ? kHours : 0;
}

Plist new_watt_history(const std::tm& today) {
    const int year = today.tm_year + 1900;
    std::array<char, 48> date{};
    std::snprintf(date.data(), date.size(), "%04d%02d%02d", year, today.tm_mon + 1, today.tm_mday);

    Plist history = Plist::new_dict();
    Node root = history.node();
    root.set("version", Plist::new_string("1.0"));
    root.set("date", Plist::new_string(date.data()));
    root.set(watt_history_key(year, 0, 0), integer_array(std::vector<std::int64_t>(kMonths, 0)));
    for (int month = 1; month <= 12; ++month) {
        const std::vector<std::int64_t> days(watt_cell_count(year, month, 0), 0);
        root.set(watt_history_key(year, month, 0), integer_array(days));
    }
    root.set(watt_history_key(year, today.tm_mon + 1, today.tm_mday),
             integer_array(std::vector<std::int64_t>(kHours, 0)));
    return history;
}

std::optional<Plist> parse_watt_history(std::string_view xml) {
    std::optional<Plist> parsed = valmon::plist::from_xml(xml);
    if (!parsed || !parsed->node().is_dict()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::vector<std::int64_t>> read_watt_cells(Node history, int year, int month,
                                                         int day) {
    const std::size_t count = watt_cell_count(year, month, day);
    const Node array = history.get(watt_history_key(year, month, day));
    if (count == 0 || array.size() != count) {
        return std::nullopt;
    }
    std::vector<std::int64_t> cells;
    cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::int64_t> cell = array.at(i).integer();
        if (!cell) {
            return std::nullopt;
        }
        cells.push_back(*cell);
    }
    return cells;
}

std::optional<std::int64_t> add_watt_cell(Node history, int year, int month, int day,
                                          std::size_t index, std::int64_t watt_hours) {
    const std::size_t count = watt_cell_count(year, month, day);
    if (!history.is_dict() || index >= count) {
        return std::nullopt;
    }
    const std::string key = watt_history_key(year, month, day);
    if (read_watt_cells(history, year, month, day)) {
        Node cell = history.get(key).at(index);
        const std::int64_t value = saturating_add(*cell.integer(), watt_hours);
        cell.set_integer(value);
        return value;
    }
    std::vector<std::int64_t> cells = salvaged_cells(history.get(key), count);
    cells[index] = saturating_add(cells[index], watt_hours);
    history.set(key, integer_array(cells));
    return cells[index];
}

std::optional<std::string> watt_history_date(Node history) {
    std::optional<std::string> date = history.get("date").string();
    if (!date || !is_date_text(*date)) {
        return std::nullopt;
    }
    return date;
}

}  // namespace valmond
