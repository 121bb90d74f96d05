#pragma once

#include <array>

namespace valmond {

// The daemon's entry point: start-up, the run loop, shut-down. 0 after a normal stop, -1 when
// the group check or the channel set-up fails.
int valmond_main(int argc, const char* const* argv);

// The monitoring reset: the state of the event logic as at start.
void init();
// SIGTERM (SIGINT alike), SIGQUIT and SIGHUP delivered on the loop; SIGPIPE ignored. Service
// mode only.
void init_signal();
void quit(int signo);

// The host's id as an upper-case UUID text, from the machine id. False, and nothing written,
// when there is none.
bool get_host_uuid(std::array<char, 37>& uuid);

}  // namespace valmond
