/*
 * Builds a synthetic year of history for the benchmarks. watt_hours gives a fixed load for each
 * day and hour. utc gives a normalised UTC time. full_year fills a watt_history hour by hour and
 * enters each value at three levels.
 */
#include "bench/full_year.h"

#include <cstddef>

namespace valmon::bench {

std::int64_t watt_hours(int day, int hour) {
    // The result stays in 120..519. For day 31, hour 23: 31*37 + 23*11 = 1400, and 1400 % 400 =
    // 200, so the load is 320.
    return 120 + (day * 37 + hour * 11) % 400;
}

std::tm utc(int year, int month, int day, int hour) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    const std::time_t t = ::timegm(&tm);
    ::gmtime_r(&t, &tm);
    return tm;
}

valmond::watt_history full_year(int year, int last_hour) {
    valmond::watt_history history = valmond::watt_history::create(utc(year, 1, 1, 0));
    for (int month = 1; month <= 12; ++month) {
        const int days = valmond::days_in_month(year, month);
        for (int day = 1; day <= days; ++day) {
            for (int hour = 0; hour < 24; ++hour) {
                // With last_hour 23, only the final hour of 31 December is left out. The break
                // leaves just the hour loop, which is enough because that day is the last one.
                if (month == 12 && day == 31 && hour >= last_hour) {
                    break;
                }
                const std::int64_t wh = watt_hours(day, hour);
                // Each value goes in three times: at slot month-1 under (0,0), at day-1 under
                // (month,0) and at hour under (month,day).
                history.add(0, 0, static_cast<std::size_t>(month - 1), wh);
                history.add(month, 0, static_cast<std::size_t>(day - 1), wh);
                history.add(month, day, static_cast<std::size_t>(hour), wh);
            }
        }
    }
    return history;
}

}  // namespace valmon::bench
