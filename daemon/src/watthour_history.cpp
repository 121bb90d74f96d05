/*
 * Caches each year's watt-hour history by year, loading it from its file on first use; a damaged
 * current-year file is moved aside and a fresh one written and read back, while a damaged past
 * year reads as absent. Each stored hour is added to the year's month cell, the month's day cell
 * and the day's hour cell, then the whole file is rewritten atomically. The three new cell values
 * are kept for the current-period query, and the query helpers go through the same cache.
 */
#include "daemon/src/watthour_history.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "daemon/src/config_dir.h"
#include "daemon/src/local_time.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/watthour_document.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"
#include "platform/plist/plist_file.h"

namespace valmond {
namespace {

using valmon::plist::load_status;

constexpr mode_t kHistoryMode = 0644;
// Earlier damaged copies are never overwritten; past this many the file stays where it is.
constexpr int kMaxAsideCopies = 100;

// std::map keeps element addresses across inserts, so pointers handed out stay valid until the map
// is cleared.
std::map<int, watt_history> g_watthour_dict;
// The cells last written by saveWattageHourPropertyList; 0 until then or after a reset.
std::int64_t g_total_hour = 0;
std::int64_t g_total_day = 0;
std::int64_t g_total_month = 0;

int current_year() {
    return current_local_time().tm_year + 1900;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Keeps a damaged file for whoever wants to look at it: "<name>.corrupt", then ".corrupt.1"...
bool move_aside(const std::string& path) {
    for (int copy = 0; copy < kMaxAsideCopies; ++copy) {
        const std::string target =
            path + ".corrupt" + (copy == 0 ? std::string{} : "." + std::to_string(copy));
        // RENAME_NOREPLACE fails with EEXIST when the name is taken, so the next is tried: with
        // .corrupt and .corrupt.1 present, the file becomes .corrupt.2.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

load_status load_history(int year, std::optional<watt_history>& out) {
    std::string text;
    const load_status status =
        valmon::plist::load_text(valmon::paths::watt_history_file(year), text, kMaxWattHistorySize);
    if (status != load_status::ok) {
        return status;
    }
    out = parse_watt_history(year, text);
    // A file that loads but does not parse as a dictionary property list counts as malformed.
    return out ? load_status::ok : load_status::malformed;
}

}  // namespace

void restoreWattageHourDictionary() {
    if (is_alone_mode()) {
        return;
    }
    watt_history* history = nullptr;
    // Only loads or creates the current year into the cache; the result is not needed.
    getWattageHourPropertyList(current_year(), history);
}

void clearWattageHourDictionary() {
    g_watthour_dict.clear();
}

bool getWattageHourPropertyList(int year, watt_history*& out) {
    if (const auto cached = g_watthour_dict.find(year); cached != g_watthour_dict.end()) {
        out = &cached->second;
        return true;
    }
    const bool current = year == current_year();
    std::optional<watt_history> history;
    load_status status = load_history(year, history);
    // Only this year's file is replaced; a damaged older one is left alone and reads as absent.
    if (status == load_status::malformed && current) {
        if (!move_aside(valmon::paths::watt_history_file(year))) {
            return false;
        }
        // Treated as missing so a fresh file is created below.
        status = load_status::missing;
    }
    if (status == load_status::missing || status == load_status::malformed) {
        if (!current) {
            // A past year with no usable file gives null with success; callers check for it.
            out = nullptr;
            return true;
        }
        if (!createWattageHourPropertyList()) {
            return false;
        }
        // The new file is read back, so the cache holds what the file holds.
        status = load_history(year, history);
    }
    if (status != load_status::ok) {
        return false;
    }
    addWattageHourDictionary(year, std::move(*history));
    out = &g_watthour_dict.at(year);
    return true;
}

bool createWattageHourPropertyList() {
    const std::tm today = current_local_time();
    return prepare_config_dir() &&
           valmon::fs::write_file_atomically(valmon::paths::watt_history_file(today.tm_year + 1900),
                                             watt_history::create(today).to_xml(), kHistoryMode);
}

void addWattageHourDictionary(int year, watt_history history) {
    g_watthour_dict.emplace(year, std::move(history));
}

bool saveWattageHourPropertyList(const std::tm& time, std::int64_t watt_hours) {
    const int year = time.tm_year + 1900;
    const int month = time.tm_mon + 1;
    const int day = time.tm_mday;
    // Checked before indexing: tm_mon 1 with tm_mday 29 in 2025 is refused.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
        time.tm_hour < 0 || time.tm_hour > 23) {
        return false;
    }
    watt_history* history = nullptr;
    if (!getWattageHourPropertyList(year, history) || history == nullptr) {
        return false;
    }
    // For 15 March at hour 14: year cell 2, March cell 14, and cell 14 of 20250315.
    const auto month_total = history->add(0, 0, static_cast<std::size_t>(month - 1), watt_hours);
    const auto day_total = history->add(month, 0, static_cast<std::size_t>(day - 1), watt_hours);
    const auto hour_total =
        history->add(month, day, static_cast<std::size_t>(time.tm_hour), watt_hours);
    if (!month_total || !day_total || !hour_total) {
        return false;
    }
    g_total_month = *month_total;
    g_total_day = *day_total;
    g_total_hour = *hour_total;
    // The cache keeps the additions even when the write fails, so the next successful write
    // carries them.
    return valmon::fs::write_file_atomically(valmon::paths::watt_history_file(year),
                                             history->to_xml(), kHistoryMode);
}

bool getCurrentPeriodWattageHour(std::vector<std::int64_t>& out) {
    // Hour, day, month, appended after whatever out holds.
    out.push_back(g_total_hour);
    out.push_back(g_total_day);
    out.push_back(g_total_month);
    return true;
}

bool getMinDate(std::optional<std::string>& out) {
    int oldest = current_year();
    if (!file_exists(valmon::paths::watt_history_file(oldest))) {
        out.reset();
        return true;
    }
    // Walks back only over consecutive yearly files; a gap stops the walk.
    while (oldest > 1 && file_exists(valmon::paths::watt_history_file(oldest - 1))) {
        --oldest;
    }
    watt_history* history = nullptr;
    if (!getWattageHourPropertyList(oldest, history)) {
        return false;
    }
    // A damaged past year reads as absent, giving no date.
    out = history != nullptr ? history->date() : std::nullopt;
    return true;
}

bool getPlistVersion(std::optional<std::string>& out) {
    watt_history* history = nullptr;
    if (!getWattageHourPropertyList(current_year(), history)) {
        return false;
    }
    out = history != nullptr ? history->version() : std::nullopt;
    return true;
}

void reset_watthour_history() {
    g_watthour_dict.clear();
    g_total_hour = 0;
    g_total_day = 0;
    g_total_month = 0;
}

}  // namespace valmond
