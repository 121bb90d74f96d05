#pragma once

#include <QStringList>
#include <array>
#include <cstdint>
#include <map>

#include "client/halvex/core/chart_calendar.h"

namespace valmon::halvex::test {

// A watt-hour history as a daemon that ran from `first` leaves it: every hour until the current
// one of today filled, each with a value of its own (it names the day and the hour). Written in
// the daemon's yearly files under the current VALMON_ROOT; the values each chart period should
// show come from the same cells.
class energyHistory {
public:
    energyHistory(day_value first, day_value today, int current_hour);

    // The yearly files under /etc/valmond; false when one could not be written.
    bool write() const;

    static std::int64_t watt_hours(day_value day, int hour);

    QStringList day(day_value day) const;
    QStringList week(day_value first_day) const;
    QStringList month(int year, int month) const;
    QStringList year(int year) const;

    day_value first() const { return m_first; }
    day_value today() const { return m_today; }

private:
    std::int64_t day_total(day_value day) const;

    day_value m_first;
    day_value m_today;
    std::map<day_value, std::array<std::int64_t, 24>> m_hours;
};

}  // namespace valmon::halvex::test
