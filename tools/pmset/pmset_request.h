#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace valmon::pmset {

enum class setting {
    autorestart,    // -u autorestart 0|1: restart after a power loss while on UPS power
    hibernatemode,  // -a hibernatemode N: on every power source
    haltafter,      // -u haltafter N|-1: minutes on UPS power
    haltremain,     // -u haltremain N|-1: minutes of run time left
    haltlevel,      // -u haltlevel N|-1: battery percent
};

struct request {
    setting what{setting::autorestart};
    std::int32_t value{0};

    friend bool operator==(const request&, const request&) = default;
};

// The arguments after the program name; nullopt for anything but one known command line.
std::optional<request> parse_request(std::span<const std::string_view> args);

inline constexpr std::string_view kUsage =
    "usage: pmset -u autorestart 0|1\n"
    "       pmset -a hibernatemode N\n"
    "       pmset -u haltafter|haltremain|haltlevel N|-1\n"
    "A threshold of N >= 0 is enabled with that value; -1 disables it and keeps its value.\n";

}  // namespace valmon::pmset
