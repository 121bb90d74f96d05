#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// The summary page's texts. Every value that picks a table entry is range-checked: a value the
// daemon should never send shows "Unknown".
namespace valmon::halvex {

inline constexpr std::string_view kUnknownText = "Unknown";

std::string_view strState(int state);          // 0 "Running" .. 3 "Communication Lost"
std::string_view strCondition(int condition);  // 0 "Normal Voltage" .. 5 "Voltage Bucked"
std::string_view batteryState(int state);      // 0 "Charging" .. 2 "Fully Charged"
std::string_view StrEvent(int event);          // 0 "Never" .. 7 "Battery Test"

// The state shown: 1 in alone mode; 3 in place of 0 before a complete STATUS reply.
int shown_daemon_state(int state, bool alone, bool status_restored);

std::string battery_capacity_text(int percent, int battery_state);  // "%d %% (%s)"
// The same with what the UPS reports: "%d %%" without a battery state, the state alone without
// a capacity, empty without either.
std::string battery_capacity_text(std::optional<int> percent, std::optional<int> battery_state);
std::string runtime_text(int seconds);          // "%d hour %d minute"
std::string load_text(int watts, int percent);  // "%d %%" / "%d Watt (%d %%)"
// "%d Watt" / "%d VA / %d Watt", and "%d VA" when the UPS gives no watts (-1).
std::string rating_power_text(int volt_amperes, int watts);
// "for %@ %d %@"; nullopt when the duration is 0 or less (the text stays as it was).
std::optional<std::string> event_during_text(int seconds);
// "at " and the local time of `when`, with the year when it is not the year of `now`; nullopt
// for 0 or a time that cannot be converted.
std::optional<std::string> event_date_text(std::int64_t when, std::time_t now);

// Watts of the load: -1 without a rating, else (rating / 1000) x (percent_load / 1000) / 100.
int load_watts(int percent_load, int output_ratting_watt);

}  // namespace valmon::halvex
