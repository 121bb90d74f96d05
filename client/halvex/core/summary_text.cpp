/*
 * Turns daemon values into the fixed English texts of the summary page. Enumerated values go
 * through table_text, which maps any index outside its table, including the -1 of a failed
 * conversion, to "Unknown". Numbers are written with std::to_string. Event times are broken down
 * with localtime_r and printed in the classic locale, so month names and AM/PM stay English. No
 * function keeps state, so they may be called in any order.
 */
#include "client/halvex/core/summary_text.h"

#include <algorithm>
#include <array>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace valmon::halvex {
namespace {

// Indexed by the daemon state number; shown_daemon_state depends on 0, 1 and 3 being Running, Not
// Installed and Communication Lost.
constexpr std::array<std::string_view, 4> kStateTexts{"Running", "Not Installed", "Not Running",
                                                      "Communication Lost"};

constexpr std::array<std::string_view, 6> kConditionTexts{"Normal Voltage",  "Blackout",
                                                          "Low Voltage",     "High Voltage",
                                                          "Voltage Boosted", "Voltage Bucked"};

constexpr std::array<std::string_view, 3> kBatteryStateTexts{"Charging", "Discharging",
                                                             "Fully Charged"};

constexpr std::array<std::string_view, 8> kEventTexts{
    "Never",           "Blackout",       "Low Voltage",        "High Voltage",
    "Voltage Boosted", "Voltage Bucked", "Frequency Abnormal", "Battery Test"};

// A value that does not convert arrives as -1; it and anything else outside a table read
// "Unknown".
template <std::size_t N>
std::string_view table_text(const std::array<std::string_view, N>& table, int index) {
    // A negative index is rejected before the cast to size_t, so the cast never wraps a negative
    // value.
    if (index < 0 || static_cast<std::size_t>(index) >= N) {
        return kUnknownText;
    }
    return table[static_cast<std::size_t>(index)];
}

constexpr int kStateRunning = 0;
constexpr int kStateNotInstalled = 1;
constexpr int kStateCommunicationLost = 3;

std::optional<std::tm> local_time(std::int64_t when) {
    // The build fails where time_t is narrower than 64 bits, so the cast below never truncates.
    static_assert(sizeof(std::time_t) >= sizeof(std::int64_t), "time_t holds every event time");
    const std::time_t time = static_cast<std::time_t>(when);
    std::tm broken_down{};
    // Fails for a time whose year does not fit the broken-down form.
    if (localtime_r(&time, &broken_down) == nullptr) {
        return std::nullopt;
    }
    return broken_down;
}

// Month and AM/PM in the words of the fixed English texts around them, whatever the user's
// locale.
std::optional<std::string> format_time(const std::tm& time, const char* pattern) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::put_time(&time, pattern);
    // put_time sets failbit when it cannot format the time, and that gives nullopt.
    if (!text) {
        return std::nullopt;
    }
    return text.str();
}

}  // namespace

std::string_view strState(int state) {
    return table_text(kStateTexts, state);
}

std::string_view strCondition(int condition) {
    return table_text(kConditionTexts, condition);
}

std::string_view batteryState(int state) {
    return table_text(kBatteryStateTexts, state);
}

std::string_view StrEvent(int event) {
    return table_text(kEventTexts, event);
}

int shown_daemon_state(int state, bool alone, bool status_restored) {
    if (alone) {
        // Alone mode overrides every daemon state, including Running.
        return kStateNotInstalled;
    }
    // "Running" is never shown before a complete STATUS reply.
    if (!status_restored && state == kStateRunning) {
        return kStateCommunicationLost;
    }
    return state;
}

std::string battery_capacity_text(int percent, int battery_state) {
    // For example, (85, 0) gives "85 % (Charging)" and (85, 9) gives "85 % (Unknown)".
    return std::to_string(percent) + " % (" + std::string{batteryState(battery_state)} + ")";
}

std::string battery_capacity_text(std::optional<int> percent, std::optional<int> battery_state) {
    if (percent && battery_state) {
        return battery_capacity_text(*percent, *battery_state);
    }
    if (percent) {
        return std::to_string(*percent) + " %";
    }
    // With neither value the text is empty, so the caller gets a blank rather than a made-up
    // value.
    return battery_state ? std::string{batteryState(*battery_state)} : std::string{};
}

std::string runtime_text(int seconds) {
    // Division truncates: 3725 seconds gives "1 hour 2 minute", and the unit words stay singular
    // whatever the count.
    return std::to_string(seconds / 3600) + " hour " + std::to_string(seconds % 3600 / 60) +
           " minute";
}

std::string load_text(int watts, int percent) {
    if (watts < 0) {
        // A negative watts value is the -1 from load_watts when there is no rating, so only the
        // percentage shows.
        return std::to_string(percent) + " %";
    }
    return std::to_string(watts) + " Watt (" + std::to_string(percent) + " %)";
}

std::string rating_power_text(int volt_amperes, int watts) {
    if (volt_amperes < 0) {
        return std::to_string(watts) + " Watt";
    }
    if (watts < 0) {
        return std::to_string(volt_amperes) + " VA";
    }
    return std::to_string(volt_amperes) + " VA / " + std::to_string(watts) + " Watt";
}

std::optional<std::string> event_during_text(int seconds) {
    if (seconds <= 0) {
        return std::nullopt;
    }
    // Traced: 30 s gives 0 minutes, which becomes "for < 1 minute"; 90 s gives "for  1 minute";
    // 150 s gives "for  2 minutes".
    int minutes = seconds / 60;
    std::string_view prefix;
    std::string_view unit = "minute";
    if (minutes == 0) {
        minutes = 1;
        prefix = "<";
    } else if (minutes > 1) {
        unit = "minutes";
    }
    // Without a prefix the text keeps both blanks around it: "for  2 minutes".
    return "for " + std::string{prefix} + " " + std::to_string(minutes) + " " + std::string{unit};
}

std::optional<std::string> event_date_text(std::int64_t when, std::time_t now) {
    // A time of 0 means no event, so the epoch itself is never shown.
    if (when == 0) {
        return std::nullopt;
    }
    const auto event = local_time(when);
    if (!event) {
        return std::nullopt;
    }
    const auto today = local_time(now);
    // If now cannot be broken down, this_year is false and the year is printed.
    const bool this_year = today && today->tm_year == event->tm_year;
    // %l is the blank-padded 12-hour hour, so a result reads like "Mar 05  3:07 PM" within the
    // year.
    const auto text = format_time(*event, this_year ? "%b %d %l:%M %p" : "%b %d %Y %l:%M %p");
    if (!text) {
        return std::nullopt;
    }
    return "at " + *text;
}

int load_watts(int percent_load, int output_ratting_watt) {
    if (output_ratting_watt <= 0) {
        return -1;
    }
    // Wide enough for any two values the daemon may send; the result is clamped to an int.
    const std::int64_t watts =
        std::int64_t{output_ratting_watt / 1000} * (percent_load / 1000) / 100;
    return static_cast<int>(std::clamp<std::int64_t>(watts, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace valmon::halvex
