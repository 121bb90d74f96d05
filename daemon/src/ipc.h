#pragma once

namespace valmond {

// The two listening sockets.
bool ipc_init();
bool ipc_create_runloop();
void ipc_cleanup();

} // namespace valmond
