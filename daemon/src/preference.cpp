#include "daemon/src/preference.h"

namespace valmond {

// Placeholders until the preference sync is built.
void init_perference() {}
void perference_cleanup() {}
void ontimer_monitor_plist_event_callback() {}

}  // namespace valmond
