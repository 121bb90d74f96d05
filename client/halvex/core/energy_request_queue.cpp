#include "client/halvex/core/energy_request_queue.h"

namespace valmon::halvex {

energy_request_key request_key(ChartPeriod period, day_value date) {
    const civil_date day = civil_from_day(date);
    switch (period) {
        case ChartPeriod::month:
            return {period, day_from_civil(day.year, day.month, 1)};
        case ChartPeriod::year:
            return {period, day_from_civil(day.year, 1, 1)};
        case ChartPeriod::day:
        case ChartPeriod::week:
        default:
            return {period, date};
    }
}

std::optional<energy_request_key> energy_request_queue::take(std::size_t replies) {
    std::optional<energy_request_key> answered;
    for (std::size_t i = 0; i < replies && !m_pending.empty(); ++i) {
        answered = m_pending.front();
        m_pending.pop_front();
    }
    return answered;
}

std::size_t count_period_replies(std::string_view text) {
    std::size_t count = 0;
    bool after_energy = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (after_energy) {
            const std::string_view key = line.substr(0, line.find('='));
            if (line.find('=') != std::string_view::npos &&
                (key == "day" || key == "week" || key == "month" || key == "year")) {
                ++count;
            }
        }
        after_energy = line == "ENERGY";
    }
    return count;
}

}  // namespace valmon::halvex
