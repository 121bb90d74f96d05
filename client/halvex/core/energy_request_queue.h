#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/core/chart_navigation.h"

// The chart's outstanding ENERGY requests. The daemon answers them in order on one channel,
// so the oldest one is what the next reply answers; a reply for a period the user has since
// left is not drawn.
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
    // Takes the oldest `replies` requests, answered by one text; the last of them is what its
    // list answers. Nothing when no request was outstanding.
    std::optional<energy_request_key> take(std::size_t replies);
    // The channel went away: its replies never come.
    void clear() { m_pending.clear(); }
    std::size_t size() const { return m_pending.size(); }

private:
    std::deque<energy_request_key> m_pending;
};

// How many of the chart's period replies (ENERGY with a day, week, month or year list) a text
// holds: the channel dispatches a whole text once, whatever it holds.
std::size_t count_period_replies(std::string_view text);

}  // namespace valmon::halvex
