/*
 * Builds an hourly watt-hour history in memory, from a first day to the current hour of today,
 * writes it into one daemon history file per calendar year, and derives from the same map the
 * value lists each chart period should show. The constructor fills m_hours once; write() spreads
 * every hour into the file's year, month and day cells, and day(), week(), month() and year()
 * total the map back, with any day outside it counting as zero.
 */
#include "client/halvex/tests/ui/energy_history.h"

#include <fstream>
#include <numeric>

#include "daemon/src/watthour_document.h"
#include "platform/paths/paths.h"

namespace valmon::halvex::test {

namespace {

// Only the date fields are set; the time fields and tm_isdst stay zero and nothing normalises it.
std::tm tm_of(day_value day) {
    const civil_date date = civil_from_day(day);
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    return tm;
}

template <typename Values>
QStringList texts(const Values& values) {
    QStringList list;
    for (const std::int64_t value : values) {
        list.append(QString::number(value));
    }
    return list;
}

}  // namespace

// Days run from first to today inclusive; on today, hours after current_hour stay zero, e.g.
// current_hour 14 fills hours 0 to 14.
energyHistory::energyHistory(day_value first, day_value today, int current_hour)
    : m_first(first), m_today(today) {
    for (day_value day = first; day <= today; ++day) {
        std::array<std::int64_t, 24> hours{};
        const int last = day == today ? current_hour : 23;
        for (int hour = 0; hour <= last; ++hour) {
            hours[static_cast<std::size_t>(hour)] = watt_hours(day, hour);
        }
        m_hours.emplace(day, hours);
    }
}

// E.g. hour 10 on a day with day % 13 = 3 gives 100 + (60 + 16) + 21 = 197; any night hour gives
// 100 + 20 + the day's part.
std::int64_t energyHistory::watt_hours(day_value day, int hour) {
    // A daily curve (more by day than by night) that also names the day.
    const int daytime = hour >= 8 && hour <= 19 ? 60 + 8 * (hour - 8) : 20;
    return 100 + daytime + (day % 13) * 7;
}

// Each hour is added three times: to the year's month cell (0, 0, month-1), the month's day cell
// (month, 0, day-1) and its own hour cell. The first year's file is created at the first day,
// later ones at January 1.
bool energyHistory::write() const {
    const int first_year = civil_from_day(m_first).year;
    const int last_year = civil_from_day(m_today).year;
    for (int year = first_year; year <= last_year; ++year) {
        const day_value created = year == first_year ? m_first : day_from_civil(year, 1, 1);
        valmond::watt_history history = valmond::watt_history::create(tm_of(created));
        for (const auto& [day, hours] : m_hours) {
            const civil_date date = civil_from_day(day);
            if (date.year != year) {
                continue;
            }
            for (std::size_t hour = 0; hour < hours.size(); ++hour) {
                history.add(0, 0, static_cast<std::size_t>(date.month - 1), hours[hour]);
                history.add(date.month, 0, static_cast<std::size_t>(date.day - 1), hours[hour]);
                history.add(date.month, date.day, hour, hours[hour]);
            }
        }
        std::ofstream file{paths::watt_history_file(year)};
        file << history.to_xml();
        // A file that could not be opened or written leaves the stream failed, so flush reports it
        // and the remaining years are not written.
        if (!file.flush()) {
            return false;
        }
    }
    return true;
}

std::int64_t energyHistory::day_total(day_value day) const {
    const auto found = m_hours.find(day);
    return found == m_hours.end()
               ? 0
               : std::accumulate(found->second.begin(), found->second.end(), std::int64_t{0});
}

QStringList energyHistory::day(day_value day) const {
    const auto found = m_hours.find(day);
    return found == m_hours.end() ? QStringList(24, QStringLiteral("0")) : texts(found->second);
}

// Days after today or before the first day count as zero.
QStringList energyHistory::week(day_value first_day) const {
    std::array<std::int64_t, 7> totals{};
    for (std::size_t i = 0; i < totals.size(); ++i) {
        totals[i] = day_total(first_day + static_cast<day_value>(i));
    }
    return texts(totals);
}

QStringList energyHistory::month(int year, int month) const {
    std::vector<std::int64_t> totals;
    // One entry per day of that month, e.g. 29 for a leap February.
    for (int day = 1; day <= days_in_month(year, month); ++day) {
        totals.push_back(day_total(day_from_civil(year, month, day)));
    }
    return texts(totals);
}

QStringList energyHistory::year(int year) const {
    std::array<std::int64_t, 12> totals{};
    for (const auto& [day, hours] : m_hours) {
        const civil_date date = civil_from_day(day);
        if (date.year == year) {
            totals[static_cast<std::size_t>(date.month - 1)] += day_total(day);
        }
    }
    return texts(totals);
}

}  // namespace valmon::halvex::test
