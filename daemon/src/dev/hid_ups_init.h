#pragma once

#include "daemon/src/dev/device.h"

// Setting the driver up for the UPS just opened and bound: which values it offers, its names and
// quirks, its callbacks, the first reading of every value and the one-second poll.
namespace valmond {

// Blocks while it reads, with the usual pause before each report. On failure every callback it
// registered is gone again, the device is marked failed, and the result is false.
bool hid_ups_init(ups_device* driver);

// The availability bits of the record from the rows the UPS has.
void set_availability_from_usages(valmon::ups_record& ups);

}  // namespace valmond
