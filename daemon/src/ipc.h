#pragma once

#include <string>

namespace valmond {

// The two listening sockets; a mode picks one.
enum ipc_mode : int {
    IPC_MODE_USER = 0,        // open to every local user
    IPC_MODE_PRIVILEGED = 1,  // root only
};

inline constexpr int kIpcBacklog = 10;

// Called on the loop when a listener has a connection waiting.
using ipc_accept_callback = void (*)(int listen_fd, unsigned events);

// Both listeners: the user socket, then (only if that worked) the privileged one.
bool ipc_init();
// Creates, binds and listens on one socket, then puts it in the place of the listener before
// (whose waiting connections are taken) or of a file left by an earlier run.
bool ipc_create_mode(int mode);
// Both listeners on the daemon loop, with socket_accept_callback.
bool ipc_create_runloop();
bool ipc_create_runloop_mode(ipc_accept_callback callback, int mode);
// Accepts what waits and hands each connection to the client table.
void socket_accept_callback(int listen_fd, unsigned events);
// Both listeners off the loop, closed, their files removed. Accepted connections stay.
void ipc_cleanup();
// The listening descriptor of a mode; -1 when closed.
int ipc_fd(int mode);
// Where a mode's socket lives.
std::string ipc_path(int mode);

}  // namespace valmond
