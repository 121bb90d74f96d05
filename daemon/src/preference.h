#pragma once

namespace valmond {

// Creates and follows the power-management preferences.
void init_perference();
// Ends the preference watching; harmless twice.
void perference_cleanup();
void ontimer_monitor_plist_event_callback();

}  // namespace valmond
