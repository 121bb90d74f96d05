#pragma once

#include <cstdint>
#include <ctime>

#include "daemon/src/watthour_document.h"

// A year of history as a daemon that ran all year leaves it: a value in every hour.
namespace valmon::bench {

// A load that varies by hour and day, so that no cell is a repeated value.
std::int64_t watt_hours(int day, int hour);

// The UTC time of that hour, normalised (tm_wday and tm_yday filled in).
std::tm utc(int year, int month, int day, int hour);

// Every hour of `year` stored, up to but not including `last_hour` of 31 December (24: all).
valmond::watt_history full_year(int year, int last_hour = 24);

}  // namespace valmon::bench
