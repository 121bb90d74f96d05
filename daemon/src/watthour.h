#pragma once

namespace valmond {

// Loads this year's watt-hour history.
void restoreWattageHourDictionary();
// Drops the loaded history.
void clearWattageHourDictionary();
void ontimer_watt_polling_callback();

}  // namespace valmond
