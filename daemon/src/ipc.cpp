#include "daemon/src/ipc.h"

namespace valmond {

// Placeholders until the socket server is built: no socket is offered yet,
// which is not a start-up failure.
bool ipc_init() { return true; }
bool ipc_create_runloop() { return true; }
void ipc_cleanup() {}

} // namespace valmond
