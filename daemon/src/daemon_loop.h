#pragma once

#include "platform/runloop/run_loop.h"

namespace valmond {

// The daemon's one run loop. Start-up installs it before anything schedules work; tests install
// one on a virtual clock.
valmon::runloop::RunLoop& daemon_loop();
void set_daemon_loop(valmon::runloop::RunLoop* loop);
// nullptr before start-up has installed the loop.
valmon::runloop::RunLoop* daemon_loop_or_null();

}  // namespace valmond
