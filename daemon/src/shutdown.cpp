#include "daemon/src/shutdown.h"

namespace valmond {

// Placeholder until computer shutdown is built.
void ontimer_monitor_power_event_callback() {}

}  // namespace valmond
