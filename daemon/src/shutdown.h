#pragma once

namespace valmond {

// The computer-shutdown threshold monitor.
void ontimer_monitor_power_event_callback();

}  // namespace valmond
