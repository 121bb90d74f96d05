#pragma once

#include <string>

namespace valmon::installer {

// SIGTERM, SIGINT and SIGHUP stop an installation that has not yet reached its point of no
// return (the preinstall script's start): the handlers only note the signal, and the installer
// looks between its steps. One that comes later is noted too, and the installation completes.
void catch_stop_signals();
// `handler` for the three stop signals, interrupted calls restarted.
void handle_stop_signals(void (*handler)(int));
// Held pending while blocked, so that none is lost before a handler stands.
void block_stop_signals();
void unblock_stop_signals();
// The stop signal noted so far; 0 when none came.
int stop_signal();
// True, with `error` saying so (not what it left), once a stop signal has been noted.
bool stopped(std::string& error);

}  // namespace valmon::installer
