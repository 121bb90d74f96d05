#pragma once

#include <array>
#include <optional>
#include <string>

#include "client/halvex/core/app_records.h"

namespace valmon::halvex {

// One trigger of the computer-shutdown options sheet: its box and its threshold, nullopt when no
// item of its list is selected.
struct shutdown_os_trigger {
    bool on{false};
    std::optional<int> threshold;

    bool operator==(const shutdown_os_trigger&) const = default;
};

// What the sheet shows, by trigger: low battery, power outage, low runtime.
using shutdown_os_choice = std::array<shutdown_os_trigger, 3>;

// The SETUP request holding only what `chosen` changes from `shown` (what the sheet showed when it
// opened), in the order low battery, power outage, low runtime, each flag before its threshold;
// empty when nothing changed. A threshold with nothing selected is no change.
std::string shutdown_os_request(const shutdown_os_choice& shown, const shutdown_os_choice& chosen);

// Puts the same changes into `config`, once the daemon confirmed them; every other field stays
// as it is.
void apply_shutdown_os_changes(const shutdown_os_choice& shown, const shutdown_os_choice& chosen,
                               daemon_config& config);

}  // namespace valmon::halvex
