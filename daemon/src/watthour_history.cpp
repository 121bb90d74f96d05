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
#include "platform/paths/paths.h"
#include "platform/plist/plist_file.h"

namespace valmond {
namespace {

using valmon::plist::load_status;
using valmon::plist::Node;
using valmon::plist::Plist;

constexpr mode_t kHistoryMode = 0644;
// Earlier damaged copies are never overwritten; past this many the file stays where it is.
constexpr int kMaxAsideCopies = 100;

std::map<int, Plist> g_watthour_dict;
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
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

load_status load_history(int year, Plist& out) {
    Plist loaded;
    load_status status = valmon::plist::load_file(valmon::paths::watt_history_file(year), loaded,
                                                  kMaxWattHistorySize);
    if (status == load_status::ok && !loaded.node().is_dict()) {
        status = load_status::malformed;
    }
    if (status == load_status::ok) {
        out = std::move(loaded);
    }
    return status;
}

}  // namespace

void restoreWattageHourDictionary() {
    if (is_alone_mode()) {
        return;
    }
    Node history;
    getWattageHourPropertyList(current_year(), history);
}

void clearWattageHourDictionary() {
    g_watthour_dict.clear();
}

bool getWattageHourPropertyList(int year, Node& out) {
    if (const auto cached = g_watthour_dict.find(year); cached != g_watthour_dict.end()) {
        out = cached->second.node();
        return true;
    }
    const bool current = year == current_year();
    Plist history;
    load_status status = load_history(year, history);
    // Only this year's file is replaced; a damaged older one is left alone and reads as absent.
    if (status == load_status::malformed && current) {
        if (!move_aside(valmon::paths::watt_history_file(year))) {
            return false;
        }
        status = load_status::missing;
    }
    if (status == load_status::missing || status == load_status::malformed) {
        if (!current) {
            out = Node{};
            return true;
        }
        if (!createWattageHourPropertyList()) {
            return false;
        }
        status = load_history(year, history);
    }
    if (status != load_status::ok) {
        return false;
    }
    out = history.node();
    addWattageHourDictionary(year, std::move(history));
    return true;
}

bool createWattageHourPropertyList() {
    const std::tm today = current_local_time();
    const Plist history = new_watt_history(today);
    return prepare_config_dir() &&
           valmon::plist::save_file(valmon::paths::watt_history_file(today.tm_year + 1900),
                                    history.node(), kHistoryMode);
}

void addWattageHourDictionary(int year, Plist history) {
    g_watthour_dict.emplace(year, std::move(history));
}

bool saveWattageHourPropertyList(const std::tm& time, std::int64_t watt_hours) {
    const int year = time.tm_year + 1900;
    const int month = time.tm_mon + 1;
    const int day = time.tm_mday;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
        time.tm_hour < 0 || time.tm_hour > 23) {
        return false;
    }
    Node history;
    if (!getWattageHourPropertyList(year, history) || !history) {
        return false;
    }
    const auto month_total = add_watt_cell(history, year, 0, 0, month - 1, watt_hours);
    const auto day_total = add_watt_cell(history, year, month, 0, day - 1, watt_hours);
    const auto hour_total = add_watt_cell(history, year, month, day,
                                          static_cast<std::size_t>(time.tm_hour), watt_hours);
    if (!month_total || !day_total || !hour_total) {
        return false;
    }
    g_total_month = *month_total;
    g_total_day = *day_total;
    g_total_hour = *hour_total;
    return valmon::plist::save_file(valmon::paths::watt_history_file(year), history, kHistoryMode);
}

bool getCurrentPeriodWattageHour(std::vector<std::int64_t>& out) {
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
    while (oldest > 1 && file_exists(valmon::paths::watt_history_file(oldest - 1))) {
        --oldest;
    }
    Node history;
    if (!getWattageHourPropertyList(oldest, history)) {
        return false;
    }
    out = watt_history_date(history);
    return true;
}

bool getPlistVersion(std::optional<std::string>& out) {
    Node history;
    if (!getWattageHourPropertyList(current_year(), history)) {
        return false;
    }
    out = history.get("version").string();
    return true;
}

void reset_watthour_history() {
    g_watthour_dict.clear();
    g_total_hour = 0;
    g_total_day = 0;
    g_total_month = 0;
}

}  // namespace valmond
