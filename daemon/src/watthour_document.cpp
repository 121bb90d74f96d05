/*
 * Holds one year's watt-hour history as entries in the file's order, plus a slot table mapping
 * each month and day straight to its array's entry. calendar_key decides which keys name calendar
 * arrays; a well-formed one is kept as plain cells, and any other value keeps its plist tree and
 * is written back unchanged. add repairs a malformed array and never lets a cell wrap.
 * parse_watt_history tries a direct XML reader before a full plist parse.
 */
#include "daemon/src/watthour_document.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "common/digits.h"
#include "daemon/src/watthour_xml.h"

namespace valmond {
namespace {

using valmon::plist::Node;
using valmon::plist::Plist;

constexpr std::size_t kMonths = 12;
constexpr std::size_t kHours = 24;
// Day 0 stands for a month's own array, so month*32+day indexes the 13*32 slot table, month 0
// being the year's.
constexpr std::size_t kDaySlots = 32;

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

Plist integer_array(std::span<const std::int64_t> cells) {
    Plist array = Plist::new_array();
    for (const std::int64_t cell : cells) {
        array.node().append(Plist::new_integer(cell));
    }
    return array;
}

// A cell never wraps around, whatever a damaged file held.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // The builtin reports overflow; only then is the sum clamped toward the side b pushed it.
    if (!__builtin_add_overflow(a, b, &sum)) {
        return sum;
    }
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// The cells of a well-formed array: `count` of them, each an integer.
std::optional<std::vector<std::int64_t>> read_cells(Node array, std::size_t count) {
    // A count of 0 means a key outside the calendar; a wrong length rejects the whole array.
    if (count == 0 || array.size() != count) {
        return std::nullopt;
    }
    return array.integers();
}

// The integers of a damaged array at the positions that are still valid; zeros elsewhere.
std::vector<std::int64_t> salvaged_cells(Node array, std::size_t count) {
    // Non-integer or missing elements read as 0 and surplus ones are dropped: a 30-element array
    // for March keeps its values and gets 0 for day 31.
    std::vector<std::int64_t> cells(count, 0);
    for (std::size_t i = 0; i < std::min(count, array.size()); ++i) {
        cells[i] = array.at(i).integer().value_or(0);
    }
    return cells;
}

bool is_date_text(const std::string& text) {
    return text.size() == 8 && valmon::is_digits(text);
}

// Where the array of a month and day is found; nullopt outside the calendar.
std::optional<std::size_t> slot_of(int year, int month, int day) {
    // Negative month and day count as 0: (3, 0) lands on slot 96, (3, 15) on 111, the year's array
    // on 0.
    if (watt_cell_count(year, month, day) == 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::max(month, 0)) * kDaySlots +
           static_cast<std::size_t>(std::max(day, 0));
}

// The month and day of the array a key names, for the keys of the year's own arrays; nullopt for
// any other key.
std::optional<std::pair<int, int>> calendar_key(int year, std::string_view year_key,
                                                std::string_view key) {
    // Keys of other years and the version and date keys fail here and stay plain entries.
    if (!key.starts_with(year_key)) {
        return std::nullopt;
    }
    const std::string_view digits = key.substr(year_key.size());
    // No digits after the year name the year's array, two a month's, four a day's: for 2025, key
    // 20250315 leaves 0315, month 3, day 15.
    if ((digits.size() != 0 && digits.size() != 2 && digits.size() != 4) ||
        !valmon::is_digits(digits)) {
        return std::nullopt;
    }
    const auto two_digits = [digits](std::size_t at) {
        return (digits[at] - '0') * 10 + (digits[at + 1] - '0');
    };
    const int month = digits.empty() ? 0 : two_digits(0);
    const int day = digits.size() == 4 ? two_digits(2) : 0;
    // Month or day 00 would be the key of another form ("202500" is not "2025"); past the
    // calendar ("20250230") no key is made.
    if ((!digits.empty() && month == 0) || (digits.size() == 4 && day == 0) ||
        watt_cell_count(year, month, day) == 0) {
        return std::nullopt;
    }
    return std::pair{month, day};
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
    // (2025, 3, 0) gives 202503, (2025, 3, 15) gives 20250315.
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
    // February 2024 gives 29 cells; day 29 of February 2025 gives 0.
    if (month <= 0 && day <= 0) {
        return kMonths;
    }
    const int days = days_in_month(year, month);
    if (day <= 0) {
        return static_cast<std::size_t>(days);
    }
    return day <= days ? kHours : 0;
}

watt_history::watt_history(int year) : year_{year} {
    // -1 marks a slot with no entry, so nothing is found until an array is appended.
    slots_.fill(-1);
}

watt_history watt_history::create(const std::tm& today) {
    const int year = today.tm_year + 1900;
    std::array<char, 48> date{};
    // tm_year 125, tm_mon 2 and tm_mday 15 give 20250315.
    std::snprintf(date.data(), date.size(), "%04d%02d%02d", year, today.tm_mon + 1, today.tm_mday);

    watt_history history{year};
    history.append(entry{"version", {}, Plist::new_string("1.0")}, std::nullopt);
    history.append(entry{"date", {}, Plist::new_string(date.data())}, std::nullopt);
    const auto zeros = [&history, year](int month, int day) {
        history.append(entry{watt_history_key(year, month, day),
                             std::vector<std::int64_t>(watt_cell_count(year, month, day), 0),
                             {}},
                       slot_of(year, month, day));
    };
    zeros(0, 0);
    for (int month = 1; month <= 12; ++month) {
        zeros(month, 0);
    }
    // Only today's hour array is made; add appends any other day's when that day is first
    // recorded.
    zeros(today.tm_mon + 1, today.tm_mday);
    return history;
}

std::optional<watt_history> watt_history::from_plist(int year, Node root) {
    if (!root.is_dict()) {
        return std::nullopt;
    }
    watt_history history{year};
    const std::string year_key = watt_history_key(year, 0, 0);
    std::vector<std::pair<std::string, Node>> entries = root.entries();
    history.entries_.reserve(entries.size());
    // A calendar key gets its slot even when its array is malformed, so add can find and repair it
    // later.
    for (auto& [key, value] : entries) {
        const std::optional<std::pair<int, int>> named = calendar_key(year, year_key, key);
        std::optional<std::size_t> slot;
        std::optional<std::vector<std::int64_t>> cells;
        if (named) {
            const auto [month, day] = *named;
            slot = slot_of(year, month, day);
            cells = read_cells(value, watt_cell_count(year, month, day));
        }
        // libplist writes a negative value back in the form it was read in, which may be the
        // unsigned one; an array rebuilt from its cells would write the signed one.
        const bool rebuilds = cells && std::none_of(cells->begin(), cells->end(),
                                                    [](std::int64_t c) { return c < 0; });
        // An empty Plist keeps no tree; an array with a negative value keeps both cells and tree.
        history.append(
            entry{std::move(key), cells ? std::move(*cells) : std::vector<std::int64_t>{},
                  rebuilds ? Plist{} : value.copy()},
            slot);
    }
    return history;
}

watt_history watt_history::empty(int year) {
    return watt_history{year};
}

bool watt_history::append_string(std::string key, std::string_view text) {
    // Refused when the key is a calendar key or already present; the key search is a linear scan.
    if (calendar_key(year_, watt_history_key(year_, 0, 0), key) || find(key) != nullptr) {
        return false;
    }
    append(entry{std::move(key), {}, Plist::new_string(text)}, std::nullopt);
    return true;
}

bool watt_history::append_cells(std::string key, std::vector<std::int64_t> cells) {
    const auto named = calendar_key(year_, watt_history_key(year_, 0, 0), key);
    if (!named) {
        return false;
    }
    const auto [month, day] = *named;
    // index_of catches a second array for the same month and day; negative cells are refused
    // because from_plist keeps such arrays as trees.
    if (cells.size() != watt_cell_count(year_, month, day) || index_of(month, day) ||
        std::any_of(cells.begin(), cells.end(), [](std::int64_t c) { return c < 0; })) {
        return false;
    }
    append(entry{std::move(key), std::move(cells), {}}, slot_of(year_, month, day));
    return true;
}

std::optional<std::span<const std::int64_t>> watt_history::cells(int month, int day) const {
    const entry* found = find(month, day);
    if (found == nullptr || found->cells.empty()) {
        return std::nullopt;
    }
    return std::span<const std::int64_t>{found->cells};
}

std::optional<std::int64_t> watt_history::add(int month, int day, std::size_t index,
                                              std::int64_t watt_hours) {
    const std::size_t count = watt_cell_count(year_, month, day);
    if (index >= count) {
        return std::nullopt;
    }
    entry* target = find(month, day);
    if (target == nullptr) {
        // A new array goes at the end of the document; push_back may move entries_, so spans from
        // cells() last only until the next add.
        append(entry{watt_history_key(year_, month, day), std::vector<std::int64_t>(count, 0), {}},
               slot_of(year_, month, day));
        target = &entries_.back();
    } else if (target->cells.empty()) {
        // The repaired array drops its tree so it is written from the cells.
        target->cells = salvaged_cells(target->kept.node(), count);
        target->kept = Plist{};
    }
    std::int64_t& cell = target->cells[index];
    cell = saturating_add(cell, watt_hours);
    // Only an array with a negative value keeps a tree beside its cells; to_plist writes the tree,
    // so it is updated too.
    if (target->kept) {
        // A well-formed array kept for the form of its other cells.
        target->kept.node().at(index).set_integer(cell);
    }
    return cell;
}

std::optional<std::string> watt_history::date() const {
    const entry* found = find("date");
    if (found == nullptr) {
        return std::nullopt;
    }
    // The value must read as a string of eight digits; anything else gives no date.
    std::optional<std::string> date = found->kept.node().string();
    if (!date || !is_date_text(*date)) {
        return std::nullopt;
    }
    return date;
}

std::optional<std::string> watt_history::version() const {
    const entry* found = find("version");
    return found != nullptr ? found->kept.node().string() : std::nullopt;
}

Plist watt_history::to_plist() const {
    Plist root = Plist::new_dict();
    for (const entry& e : entries_) {
        // Entries are set in stored order, each from its kept tree when one is kept, else from its
        // cells.
        root.node().set(e.key, e.kept ? e.kept.copy() : integer_array(e.cells));
    }
    return root;
}

std::optional<std::size_t> watt_history::index_of(int month, int day) const {
    const std::optional<std::size_t> slot = slot_of(year_, month, day);
    if (!slot || slots_[*slot] < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(slots_[*slot]);
}

watt_history::entry* watt_history::find(int month, int day) {
    const std::optional<std::size_t> index = index_of(month, day);
    return index ? &entries_[*index] : nullptr;
}

const watt_history::entry* watt_history::find(int month, int day) const {
    const std::optional<std::size_t> index = index_of(month, day);
    return index ? &entries_[*index] : nullptr;
}

const watt_history::entry* watt_history::find(std::string_view key) const {
    // A linear scan returning the first entry with that key.
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [key](const entry& e) { return e.key == key; });
    return found != entries_.end() ? &*found : nullptr;
}

void watt_history::append(entry value, std::optional<std::size_t> slot) {
    // Only the first entry for a slot is indexed; a later one for the same month and day stays in
    // the document, unreachable by month and day.
    if (slot && slots_[*slot] < 0) {
        slots_[*slot] = static_cast<std::int32_t>(entries_.size());
    }
    entries_.push_back(std::move(value));
}

std::optional<watt_history> parse_watt_history(int year, std::string_view xml) {
    // Text the direct reader declines is parsed into a full tree for from_plist, which rejects a
    // non-dictionary top level.
    if (std::optional<watt_history> quick = read_watt_history_xml(year, xml)) {
        return quick;
    }
    const std::optional<Plist> parsed = valmon::plist::from_xml(xml);
    if (!parsed) {
        return std::nullopt;
    }
    return watt_history::from_plist(year, parsed->node());
}

}  // namespace valmond
