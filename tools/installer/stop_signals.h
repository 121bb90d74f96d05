#pragma once

namespace valmon::installer {

// SIGTERM, SIGINT and SIGHUP stop an installation that has not yet begun to replace the system's
// files: the handlers only note the signal, and the installer looks between its steps.
void catch_stop_signals();
// `handler` for the three stop signals, interrupted calls restarted.
void handle_stop_signals(void (*handler)(int));
// The stop signal noted so far; 0 when none came.
int stop_signal();

}  // namespace valmon::installer
