#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The keys of a SETUP request and what each does to the settings and the UPS.
namespace valmond {

// The last alarm, self-test or sensitivity line, by which the error code is read.
enum class setup_marker { none, alarm, diagnostic, sensitivity };

// Threshold groups, in the order their pmset requests go out.
enum threshold_group : std::size_t {
    GROUP_LOW_BATTERY = 0,
    GROUP_LOW_RUNTIME = 1,
    GROUP_POWER_OUTAGE = 2,
    kThresholdGroupCount = 3,
};

// The working state of one request.
struct setup_state {
    bool result{false};
    setup_marker marker{setup_marker::none};
    std::bitset<kThresholdGroupCount> groups;  // a line of the group was met
    // The alarm setting a write to the UPS was asked for: kept only if the UPS takes it.
    std::optional<std::int32_t> alarm_asked;
};

using setup_action = void (*)(std::string_view value, setup_state& state);

struct setup_key {
    std::string_view key;
    setup_action apply;
};

// The row of a key, compared whole and case-sensitively; nullptr for a key not in the table.
const setup_key* find_setup_key(std::string_view key);

// The UPS communicates: its state is not "communication lost".
bool is_communicating();

}  // namespace valmond
