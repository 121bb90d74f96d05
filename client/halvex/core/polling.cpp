/*
 * Picks, from what start-up polling has received so far, the one request to send next, in the
 * fixed order version, config, energy minimum date, status, and reads the tick interval from the
 * environment.
 */
#include "client/halvex/core/polling.h"

#include "client/halvex/core/env_setting.h"

namespace valmon::halvex {
namespace {

constexpr std::chrono::milliseconds kDefaultInterval{3000};
constexpr long kMaxIntervalMs = 60000;

}  // namespace

// Each set flag moves on to the next request; once all are set, with energy skipped in alone mode,
// nullopt ends polling.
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
    return milliseconds_setting("ORVANE_POLL_INTERVAL_MS", kDefaultInterval,
                                std::chrono::milliseconds{kMaxIntervalMs});
}

}  // namespace valmon::halvex
