#include "daemon/src/client.h"

namespace valmond {

// Placeholders until client connections are built.
void client_init() {}
void client_cleanup() {}
void client_process_reply_all(bool /*flag*/) {}
bool client_process_notice_item(int /*kind*/) { return true; }

} // namespace valmond
