#pragma once

#include <QDateTime>
#include <cstdint>
#include <string>

namespace valmon::halvex {

// The ENERGY request for one chart period: the day, week (from its first day), month or year
// of `date` read in UTC, where chart day values live. Empty for an unknown period.
std::string energy_request_text(std::uint64_t period, const QDateTime& date);

}  // namespace valmon::halvex
