#pragma once

#include "platform/runloop/clock.h"

// A UPS whose reads fail right after each connection, or whose set-up fails, would be tried in a
// tight loop: the next try waits a pause that grows while the failures go on, and the run is
// logged once as it begins and once as it ends.
namespace valmond {

// Before the loss of a UPS that was unplugged is reported: going away is no failure of its own.
void note_device_removed();
// Communication is established, or lost: each logged, but within a run of failures, which is
// logged as it begins and as it ends.
void note_connection_established();
void note_connection_lost();
// A connection attempt found the UPS on the bus but could not set it up: a failure of the run
// as well, logged only when it begins one.
void note_setup_failed();
// One attempt after the pause that is left, in place of one still waiting; a connection
// established drops it.
void retry_connection_after_pause(void (*attempt)());
// How long the next connection attempt is to wait.
valmon::runloop::Duration reconnect_pause_left();
// As at start: no run, no pause.
void reset_reconnect_pause();

}  // namespace valmond
