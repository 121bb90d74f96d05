#pragma once

#include <cstdint>

namespace valmon {

// Alarm modes of the UPS's audible alarm.
enum alarm_mode : std::int32_t {
    ALARM_OFF = 1,
    ALARM_ON = 2,
    ALARM_MUTE = 3,
    ALARM_ON_SOMETIME = 4,  // enabled while the computer runs, disabled once it is shut down
};

// The daemon's settings. The application keeps a record of the same layout from CONFIG replies.
struct daemon_config {
    std::int32_t alarm{ALARM_ON};
    bool auto_off_in_shutdown{true};
    std::int32_t off_delay_in_shutdown{3};  // minutes
    bool mute_in_shutdown{false};
    bool auto_restart{true};
    bool force_reboot{true};
    bool auto_startup_os{true};
    bool hibernate_in_sleep{false};
    bool show_shutdown_os_option{true};
    bool low_battery_shutdown_os{false};
    std::int32_t low_battery_shutdown_os_threshold{30};  // percent
    bool power_outage_shutdown_os{false};
    std::int32_t power_outage_shutdown_os_threshold{1};  // minutes
    bool low_runtime_shutdown_os{false};
    std::int32_t low_runtime_shutdown_os_threshold{1};  // minutes

    friend bool operator==(const daemon_config&, const daemon_config&) = default;
};

}  // namespace valmon
