/*
 * Turns what the computer-shutdown sheet changed into a SETUP request for the daemon, and later
 * into the same edits of a daemon_config. A table ties each position of the choice array to its
 * request keys and its config members. A single walk over that table, comparing the shown state
 * with the chosen one, drives both the request text and the config update, so both see the same
 * changes in the same order.
 */
#include "client/halvex/core/shutdown_os_options.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace valmon::halvex {

namespace {

struct trigger_fields {
    std::string_view flag_key;
    std::string_view threshold_key;
    bool daemon_config::*flag;
    std::int32_t daemon_config::*threshold;
};

// Entry i must match index i of shutdown_os_choice (low battery, power outage, low runtime), since
// for_each_change pairs them by position.
constexpr std::array<trigger_fields, 3> kTriggers{{
    {"low_batt_sd_os", "low_batt_sd_os_thr", &daemon_config::low_battery_shutdown_os,
     &daemon_config::low_battery_shutdown_os_threshold},
    {"power_outage_sd_os", "power_outage_sd_os_thr", &daemon_config::power_outage_shutdown_os,
     &daemon_config::power_outage_shutdown_os_threshold},
    {"low_runtime_sd_os", "low_runtime_sd_os_thr", &daemon_config::low_runtime_shutdown_os,
     &daemon_config::low_runtime_shutdown_os_threshold},
}};

// Calls `on_flag(fields, on)` and `on_threshold(fields, value)` for each change, in request order.
template <typename OnFlag, typename OnThreshold>
void for_each_change(const shutdown_os_choice& shown, const shutdown_os_choice& chosen,
                     OnFlag on_flag, OnThreshold on_threshold) {
    for (std::size_t i = 0; i < kTriggers.size(); ++i) {
        if (chosen[i].on != shown[i].on) {
            on_flag(kTriggers[i], chosen[i].on);
        }
        // A nullopt chosen threshold is skipped even when one was shown, so clearing the selection
        // never sends or stores a value.
        if (chosen[i].threshold && chosen[i].threshold != shown[i].threshold) {
            on_threshold(kTriggers[i], *chosen[i].threshold);
        }
    }
}

}  // namespace

std::string shutdown_os_request(const shutdown_os_choice& shown, const shutdown_os_choice& chosen) {
    std::string lines;
    for_each_change(
        shown, chosen,
        [&lines](const trigger_fields& fields, bool on) {
            lines.append(fields.flag_key).append(on ? "=on\n" : "=off\n");
        },
        [&lines](const trigger_fields& fields, int value) {
            lines.append(fields.threshold_key)
                .append("=")
                .append(std::to_string(value))
                .append("\n");
        });
    // Example: only low battery turned on with threshold 20 gives
    // "SETUP\nlow_batt_sd_os=on\nlow_batt_sd_os_thr=20\n\n", ending in an empty line.
    return lines.empty() ? std::string{} : "SETUP\n" + lines + "\n";
}

void apply_shutdown_os_changes(const shutdown_os_choice& shown, const shutdown_os_choice& chosen,
                               daemon_config& config) {
    for_each_change(
        shown, chosen,
        [&config](const trigger_fields& fields, bool on) { config.*fields.flag = on; },
        [&config](const trigger_fields& fields, int value) { config.*fields.threshold = value; });
}

}  // namespace valmon::halvex
