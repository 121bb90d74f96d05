#include "client/halvex/core/shutdown_os_options.h"

#include <cstdint>
#include <string_view>

namespace valmon::halvex {

namespace {

void add_flag(std::string& lines, std::string_view key, bool chosen, bool& cached) {
    if (chosen != cached) {
        cached = chosen;
        lines.append(key).append(chosen ? "=on\n" : "=off\n");
    }
}

void add_threshold(std::string& lines, std::string_view key, std::optional<int> chosen,
                   std::int32_t& cached) {
    if (chosen && *chosen != cached) {
        cached = *chosen;
        lines.append(key).append("=").append(std::to_string(*chosen)).append("\n");
    }
}

}  // namespace

std::string shutdown_os_request(const daemon_config& cached, const shutdown_os_choice& chosen,
                                daemon_config& next) {
    next = cached;
    std::string lines;
    add_flag(lines, "low_batt_sd_os", chosen.low_battery, next.low_battery_shutdown_os);
    add_threshold(lines, "low_batt_sd_os_thr", chosen.low_battery_threshold,
                  next.low_battery_shutdown_os_threshold);
    add_flag(lines, "power_outage_sd_os", chosen.power_outage, next.power_outage_shutdown_os);
    add_threshold(lines, "power_outage_sd_os_thr", chosen.power_outage_threshold,
                  next.power_outage_shutdown_os_threshold);
    add_flag(lines, "low_runtime_sd_os", chosen.low_runtime, next.low_runtime_shutdown_os);
    add_threshold(lines, "low_runtime_sd_os_thr", chosen.low_runtime_threshold,
                  next.low_runtime_shutdown_os_threshold);
    return lines.empty() ? std::string{} : "SETUP\n" + lines + "\n";
}

}  // namespace valmon::halvex
