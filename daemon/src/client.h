#pragma once

namespace valmond {

// The table of client connections.
void client_init();
void client_cleanup();
// Every user-socket client becomes due for output (pushes reach them all).
void client_process_reply_all(bool flag);
// Builds one push and queues it on every client that is due.
bool client_process_notice_item(int kind);

} // namespace valmond
