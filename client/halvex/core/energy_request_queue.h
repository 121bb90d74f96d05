#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/core/chart_navigation.h"

// The chart's outstanding ENERGY requests. The daemon answers them in order on one channel, and
// each reply carries its period (the key of its list) and a number of values that fits it: a
// reply is matched to the oldest request of its period, and a request passed over was never
// answered. A reply for a day the user has since left is not drawn.
namespace valmon::halvex {

// What a request names: its period and the first day of the span it covers.
struct energy_request_key {
    ChartPeriod period{ChartPeriod::day};
    day_value start{0};

    friend bool operator==(const energy_request_key&, const energy_request_key&) = default;
};

// `date` as the request names it (the first day of its week for a week request, passed in).
energy_request_key request_key(ChartPeriod period, day_value date);

class energy_request_queue {
public:
    void sent(const energy_request_key& key) { m_pending.push_back(key); }
    // The request a reply of `period` with `values` records answers, taken with every older one;
    // nothing (and nothing taken) when no outstanding request agrees with it.
    std::optional<energy_request_key> take(ChartPeriod period, std::size_t values);
    // The channel went away: its replies never come.
    void clear() { m_pending.clear(); }
    std::size_t size() const { return m_pending.size(); }

private:
    std::deque<energy_request_key> m_pending;
};

}  // namespace valmon::halvex
