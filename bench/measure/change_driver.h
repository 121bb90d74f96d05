#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bench/measure/ups_changes.h"

namespace valmon::measure {

// Waits for a change just sent to arrive where it is measured; the moment it did
// (monotonic_ns), or nullopt when it did not.
using arrival = std::function<std::optional<std::int64_t>(const upsChange&)>;

// Sends `events` of kChanges in turn through upssim's command pipe, each after an idle gap of 0
// to 20 ms, and times each from its command to its arrival. Prints the figures of each kind
// and "push_missed"; returns the process's exit status.
int drive_changes(const std::string& upssim_commands, int events, const arrival& arrived);

}  // namespace valmon::measure
