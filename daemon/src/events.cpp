#include "daemon/src/events.h"

namespace valmond {

bool g_utility_failed = false;

// Placeholders until status events are built: nothing is tracked yet.
void onstatus_updated(int /*id*/, std::int64_t /*old_value*/, std::int64_t /*new_value*/) {}
void apply_alarm_setting() {}

}  // namespace valmond
