#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace valmond {

// Fixed messages; each carries its own leading tab and final newline.
inline constexpr std::array<const char*, 13> log_strings{
    "\tUPS is normal.\n",
    "\tCommunication is lost.\n",
    "\tCommunication is established.\n",
    "\tUtility failed.\n",
    "\tUtility restored.\n",
    "\tBattery is charging.\n",
    "\tBattery stops charging.\n",
    "\tBattery is discharging.\n",
    "\tBattery stops discharging.\n",
    "\tUPS is fault.\n",
    "\tShutdown is initiated.\n",
    "\tDaemon startups.\n",
    "\tDaemon stops its service.\n",
};

inline constexpr std::size_t kLogLineSize = 256;

// Appends one line to the log: the local-time stamp immediately followed by the message. The
// file is opened and closed for every line so it can be rotated from outside. Nothing in alone
// mode; a line that cannot be written is dropped.
void record_log(std::string_view message);
// record_log of a line formatted as printf does, cut to the line buffer.
template <typename... Args>
void log_formatted(const char* format, Args... args) {
    std::array<char, kLogLineSize> line{};
    std::snprintf(line.data(), line.size(), format, args...);
    record_log(line.data());
}
void post_event(int index);

// The stamp and message as one line, cut to the line buffer (the message's newline is kept).
std::string_view format_log_line(std::array<char, kLogLineSize>& record, std::int64_t epoch_seconds,
                                 std::string_view message);

// Debug hook for the device and socket layers: writes nothing.
void dbg_log(const char* format, ...);

// "%d hr., %d min., %d sec." and its shorter forms; whole days are dropped.
std::array<char, 32> get_time_str(std::int64_t seconds);
// The line for a UPS turn-off delay that the UPS cannot hold: it will not be turned off.
void log_off_delay_out_of_range(std::int64_t seconds);
// Milliseconds since the epoch.
std::int64_t get_time();

// In place, within the first `size` bytes: leading spaces removed (freed bytes zeroed), then
// trailing spaces as eliminate_tail_space.
void trim_space(char* text, std::size_t size);
// Trailing spaces removed, but never the first character.
void eliminate_tail_space(char* text);

}  // namespace valmond
