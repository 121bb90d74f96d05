#pragma once

#include <optional>
#include <string>

#include "client/halvex/core/app_records.h"

namespace valmon::halvex {

// What the computer-shutdown options sheet shows when the user saves: each trigger's box and
// its threshold, nullopt when no item of its list is selected.
struct shutdown_os_choice {
    bool low_battery{false};
    std::optional<int> low_battery_threshold;
    bool power_outage{false};
    std::optional<int> power_outage_threshold;
    bool low_runtime{false};
    std::optional<int> low_runtime_threshold;
};

// The SETUP request holding only what differs from `cached`, in the order low battery, power
// outage, low runtime, each flag before its threshold; empty when nothing differs. `next` is
// `cached` with the changes, to be committed once the daemon confirmed them. A threshold with
// nothing selected is no change.
std::string shutdown_os_request(const daemon_config& cached, const shutdown_os_choice& chosen,
                                daemon_config& next);

}  // namespace valmon::halvex
