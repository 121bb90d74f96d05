#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The hook script runs on the loop, which goes on serving clients meanwhile. One that has not
// ended within its bound is ended, so that it cannot keep the computer from shutting down.
namespace valmond {

// Starts the script in a process group of its own, handing it `script_fd` (see
// valmon::runloop::SpawnOptions::passed_fd); `then` runs on the loop once it has ended or was
// ended, whatever it started with it, and a failure status of its own is logged. False when it
// could not be started (and `then` is not called).
bool start_hook_script(const std::vector<std::string>& argv, int script_fd,
                       std::chrono::seconds bound, std::function<void()> then);
bool hook_script_running();
// The daemon stops: the script that runs is ended with what it started (SIGTERM, then SIGKILL
// after a grace), and the shutdown command does not follow.
void end_hook_script_at_stop();
// At start, before any script can run: one that an earlier daemon left running is ended the
// same way, so that two never run side by side.
void end_leftover_hook_script();
// Forgets a run, for the monitoring reset and tests.
void reset_hook_script_run();

}  // namespace valmond
