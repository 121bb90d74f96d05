#pragma once

#include "daemon/src/dev/device.h"
#include "daemon/src/dev/hid_ups_set_up.h"

// Setting the driver up for the UPS just opened and bound: which values it offers, its names and
// quirks, its callbacks, the first reading of every value and the one-second poll.
namespace valmond {

// Installs what the set-up read from the UPS just opened and bound, on the loop, in one step.
// Readings that are not whole fail it: the device is marked failed and the result is false.
bool hid_ups_init(ups_device* driver, const set_up_readings& readings);

// The availability bits of the record from the rows the UPS has.
void set_availability_from_usages(valmon::ups_record& ups);
// Only the bits every UPS has: the daemon's own communication, condition and state.
void set_always_available(valmon::ups_record& ups);

}  // namespace valmond
