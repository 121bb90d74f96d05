/*
 * Builds the text of an ENERGY request for one chart period by taking the UTC calendar day of
 * `date` and formatting a header line, one zero-padded key (day, week, month or year) and a
 * closing blank line.
 */
#include "client/halvex/ui/energy_request.h"

#include <QDate>
#include <array>
#include <cstdio>

namespace valmon::halvex {

std::string energy_request_text(std::uint64_t period, const QDateTime& date) {
    // Read in UTC: west of UTC the local date of a chart day's 00:00 UTC is the day before.
    const QDate day = date.toUTC().date();
    // Zero-filled so that an unknown period, which writes nothing, returns an empty string. The
    // longest text, the week one, needs 23 characters with its terminator, within the 32 here.
    std::array<char, 32> text{};
    switch (period) {
        case 0:
            std::snprintf(text.data(), text.size(), "ENERGY\nday=%04d%02d%02d\n\n", day.year(),
                          day.month(), day.day());
            break;
        case 1:
            std::snprintf(text.data(), text.size(), "ENERGY\nweek=%04d%02d%02d\n\n", day.year(),
                          day.month(), day.day());
            break;
        case 2:
            std::snprintf(text.data(), text.size(), "ENERGY\nmonth=%04d%02d\n\n", day.year(),
                          day.month());
            break;
        case 3:
            std::snprintf(text.data(), text.size(), "ENERGY\nyear=%04d\n\n", day.year());
            break;
        default:
            break;
    }
    return std::string{text.data()};
}

}  // namespace valmon::halvex
