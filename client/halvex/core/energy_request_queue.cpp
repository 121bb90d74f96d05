/*
 * Names ENERGY requests by period and start day, and pairs each reply with the oldest pending
 * request of its period.
 */
#include "client/halvex/core/energy_request_queue.h"

#include <algorithm>
#include <iterator>

namespace valmon::halvex {

energy_request_key request_key(ChartPeriod period, day_value date) {
    const civil_date day = civil_from_day(date);
    switch (period) {
        case ChartPeriod::month:
            // Month and year requests are named by the first day of their month or year, so any
            // day inside them gives the same key.
            return {period, day_from_civil(day.year, day.month, 1)};
        case ChartPeriod::year:
            return {period, day_from_civil(day.year, 1, 1)};
        case ChartPeriod::day:
        case ChartPeriod::week:
        default:
            return {period, date};
    }
}

std::optional<energy_request_key> energy_request_queue::take(ChartPeriod period,
                                                             std::size_t values) {
    const auto answered = std::ranges::find_if(m_pending, [&](const energy_request_key& key) {
        return key.period == period && fits_period(period, values);
    });
    if (answered == m_pending.end()) {
        return std::nullopt;
    }
    const energy_request_key key = *answered;
    // Dropping every older request too keeps the list in the order the daemon answers.
    m_pending.erase(m_pending.begin(), std::next(answered));
    return key;
}

}  // namespace valmon::halvex
