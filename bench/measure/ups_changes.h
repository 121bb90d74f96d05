#pragma once

#include <array>
#include <cstddef>

// The changes the measurements make at the simulated UPS (tests/fixtures/ups-complete.json,
// which starts on mains, neither charging nor discharging): each sets values of input report 3
// and has upssim send it, in one write shorter than PIPE_BUF so that upssim reads it whole.
namespace valmon::measure {

struct upsChange {
    // Which figure it counts in: 0 the mains (a power event), 1 the charging flag.
    std::size_t kind;
    const char* command;
    // The line of the STATUS_PUSH that carries it.
    const char* status_line;
};

inline constexpr std::array<const char*, 2> kKindNames{"mains", "charging"};

// In this order, each changes the battery's state on the summary page.
inline constexpr std::array<upsChange, 4> kChanges{{
    {0,
     "set 0x84:0x04/0x84:0x24/0x84:0x02/0x85:0xD0 0\n"
     "set 0x84:0x04/0x84:0x24/0x84:0x02/0x85:0x45 1\ninput 3\n",
     "ac_present=no"},
    {0,
     "set 0x84:0x04/0x84:0x24/0x84:0x02/0x85:0xD0 1\n"
     "set 0x84:0x04/0x84:0x24/0x84:0x02/0x85:0x45 0\ninput 3\n",
     "ac_present=yes"},
    {1, "set 0x84:0x04/0x84:0x24/0x84:0x02/0x85:0x44 1\ninput 3\n", "battery_charging=yes"},
    {1, "set 0x84:0x04/0x84:0x24/0x84:0x02/0x85:0x44 0\ninput 3\n", "battery_charging=no"},
}};

// The summary page's label that shows the battery's state.
inline constexpr const char* kBatteryLabel = "m_text_battery_capacity";

// Idle between events, as a UPS is: everything goes back to waiting before each one.
inline constexpr int kMaxGapUs = 20'000;

}  // namespace valmon::measure
