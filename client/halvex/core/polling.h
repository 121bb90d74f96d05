#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace valmon::halvex {

inline constexpr std::string_view kClientVersion = "1.1.1";
inline constexpr std::string_view kVersionRequest = "VERSION\nclient_version=1.1.1\n\n";
inline constexpr std::string_view kConfigRequest = "CONFIG\n\n";
inline constexpr std::string_view kMinDateRequest = "ENERGY\nmin_date\n\n";
inline constexpr std::string_view kStatusRequest = "STATUS\n\n";

// What the start-up polling has taken in since the connection was (re)built.
struct polling_flags {
    bool version{false};
    bool config{false};
    bool energy{false};
    bool status{false};
};

// The one request the next tick sends, or nullopt when polling is complete.
std::optional<std::string_view> next_polling_request(const polling_flags& flags, bool alone);

// 3 s; ORVANE_POLL_INTERVAL_MS (1..60000) lowers it for tests.
std::chrono::milliseconds polling_interval();

}  // namespace valmon::halvex
