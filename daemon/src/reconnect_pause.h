#pragma once

#include "platform/runloop/clock.h"

// A UPS whose reads fail right after each connection would be reconnected in a tight loop: the
// next try waits a pause that grows while the failures go on, and the run is logged once.
namespace valmond {

// Before the loss of a UPS that was unplugged is reported: going away is no failure of its own.
void note_device_removed();
// Communication is established, or lost: each logged, but within a run of failures, which is
// logged as it begins and as it ends.
void note_connection_established();
void note_connection_lost();
// How long the next connection attempt is to wait.
valmon::runloop::Duration reconnect_pause_left();
// As at start: no run, no pause.
void reset_reconnect_pause();

}  // namespace valmond
