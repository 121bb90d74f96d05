#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "daemon/src/watthour_document.h"

// The per-year history files and their cache. Service mode only: alone mode keeps no history.
// The cache holds every year read since start-up, each as its plain arrays (about 100 KB for a
// full year), and is emptied only at exit.
namespace valmond {

// At start-up: loads this year's history, creating its file when missing.
void restoreWattageHourDictionary();
// Empties the cache; the files stay.
void clearWattageHourDictionary();

// The year's history, from the cache or its file; `out` stays valid until the cache is cleared.
// A missing file of another year gives a null `out` and true; this year's is created. A file of
// this year that does not parse is moved aside (as ".corrupt", never over an earlier one) and a
// new one started. False when a file cannot be read, moved aside or created.
bool getWattageHourPropertyList(int year, watt_history*& out);
// Writes a new file for the current year; true when written.
bool createWattageHourPropertyList();
// Caches a history under its year; an entry already there stays.
void addWattageHourDictionary(int year, watt_history history);
// Adds watt-hours to the month, day and hour cells named by `time` and rewrites the year's file
// atomically. The cache keeps the new values even when the write fails, so the next successful
// write carries them too. False when nothing could be stored or the write failed.
bool saveWattageHourPropertyList(const std::tm& time, std::int64_t watt_hours);
// Appends the new values of the hour, day and month cells after the last store, in that order.
bool getCurrentPeriodWattageHour(std::vector<std::int64_t>& out);

// The "date" of the oldest file in the unbroken run of yearly files that ends with this year's;
// nullopt when this year has no file or that file has no valid date.
bool getMinDate(std::optional<std::string>& out);
// The "version" of this year's history.
bool getPlistVersion(std::optional<std::string>& out);

// Empties the cache and forgets the totals; for tests.
void reset_watthour_history();

}  // namespace valmond
