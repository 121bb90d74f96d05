#include "client/halvex/core/polling.h"

#include <cstdlib>

#include "common/digits.h"

namespace valmon::halvex {
namespace {

constexpr std::chrono::milliseconds kDefaultInterval{3000};
constexpr long kMaxIntervalMs = 60000;

}  // namespace

std::optional<std::string_view> next_polling_request(const polling_flags& flags, bool alone) {
    if (!flags.version) {
        return kVersionRequest;
    }
    if (!flags.config) {
        return kConfigRequest;
    }
    // The daemon copy of alone mode keeps no energy history.
    if (!flags.energy && !alone) {
        return kMinDateRequest;
    }
    if (!flags.status) {
        return kStatusRequest;
    }
    return std::nullopt;
}

std::chrono::milliseconds polling_interval() {
    const char* const setting = std::getenv("ORVANE_POLL_INTERVAL_MS");
    if (setting == nullptr) {
        return kDefaultInterval;
    }
    const std::string_view text{setting};
    if (text.empty() || !is_digits(text)) {
        return kDefaultInterval;
    }
    long value = 0;
    for (const char digit : text) {
        value = value * 10 + (digit - '0');
        // Stopping here keeps a long run of digits from overflowing.
        if (value > kMaxIntervalMs) {
            return kDefaultInterval;
        }
    }
    if (value < 1) {
        return kDefaultInterval;
    }
    return std::chrono::milliseconds{value};
}

}  // namespace valmon::halvex
