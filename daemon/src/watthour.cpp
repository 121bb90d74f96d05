#include "daemon/src/watthour.h"

namespace valmond {

// Placeholders until the watt-hour history is built.
void restoreWattageHourDictionary() {}
void clearWattageHourDictionary() {}
void ontimer_watt_polling_callback() {}

}  // namespace valmond
