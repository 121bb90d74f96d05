#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/plist.h"

// One year of watt-hour history as its file holds it: a dictionary with "version", "date"
// (creation day, 8 digits), the year's 12 month totals under "%04d", each month's day totals
// under "%04d%02d" and each recorded day's 24 hour totals under "%04d%02d%02d", all in Wh.
namespace valmond {

// Far above a full year's file (about 300 KB): anything larger is not one of ours.
inline constexpr std::size_t kMaxWattHistorySize = 4 * 1024 * 1024;

// Days of a month in the Gregorian calendar; 0 for a month outside 1..12.
int days_in_month(int year, int month);

// The key of the year's months (month and day 0), of a month's days (day 0), or of a day's hours.
std::string watt_history_key(int year, int month, int day);
// How many cells the array under that key holds: 12, the month's days, or 24. 0 when month or
// day is outside the calendar.
std::size_t watt_cell_count(int year, int month, int day);

// A year's history held as plain integer arrays: a full year takes about 100 KB, where
// libplist's tree of the same file takes about 1 MB. Whatever else the file holds (other keys,
// values of other types, arrays that do not read well or hold negative values) is kept as it
// was and in its place, so the document written back is the one the file's own tree would give.
class watt_history {
public:
    // A new year's history created on `today`: all months and days at zero, and today's hours.
    static watt_history create(const std::tm& today);
    // The history of `year` from its file's tree; nullopt unless the top level is a dictionary.
    // The tree is not needed afterwards.
    static std::optional<watt_history> from_plist(int year, valmon::plist::Node root);

    // For a reader that takes the file's text apart itself: an empty history, then its entries
    // in the file's order. Each append returns false, adding nothing, for what would not read
    // as the file's own tree reads: a key seen before, a string under a calendar key, or cells
    // that are not a calendar array of the right length holding no negative value.
    static watt_history empty(int year);
    bool append_string(std::string key, std::string_view text);
    bool append_cells(std::string key, std::vector<std::int64_t> cells);

    // The cells under one key, when that array is well-formed: the expected number of cells,
    // each an integer. Anything else reads as absent. Valid until the next `add`.
    std::optional<std::span<const std::int64_t>> cells(int month, int day) const;

    // Adds `watt_hours` to cell `index` of the array under one key and returns the cell's new
    // value. An array that is absent or malformed is replaced by one of the right size, keeping
    // the integers it held at valid positions, so recording goes on. nullopt when the key or
    // index is outside the calendar.
    std::optional<std::int64_t> add(int month, int day, std::size_t index, std::int64_t watt_hours);

    // The creation day, when it is 8 digits.
    std::optional<std::string> date() const;
    std::optional<std::string> version() const;

    // The document to write, built afresh.
    valmon::plist::Plist to_plist() const;
    // The same document as XML text, as the property-list writer writes it. Built directly,
    // without a tree, when every entry is an array of cells or a plain string.
    std::string to_xml() const;

private:
    struct entry {
        std::string key;
        // A well-formed array's cells; empty for any other value.
        std::vector<std::int64_t> cells;
        // The value as read, when its cells alone would not write it back the same.
        valmon::plist::Plist kept;
    };

    explicit watt_history(int year);
    // The text of a document whose every entry is an array of cells or a plain string; nullopt
    // for any other.
    std::optional<std::string> direct_xml() const;
    std::optional<std::size_t> index_of(int month, int day) const;
    entry* find(int month, int day);
    const entry* find(int month, int day) const;
    const entry* find(std::string_view key) const;
    void append(entry value, std::optional<std::size_t> slot);

    int year_;
    std::vector<entry> entries_;  // in the file's order
    // The entry of each array by month (0 for the year's) and day (0 for a month's); -1 for none.
    std::array<std::int32_t, 13 * 32> slots_;
};

// A history read from its file's text: nullopt unless it is a property list whose top level is
// a dictionary. Its arrays are checked here; those that do not read well are kept as they are.
std::optional<watt_history> parse_watt_history(int year, std::string_view xml);

}  // namespace valmond
