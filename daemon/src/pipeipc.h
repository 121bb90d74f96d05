#pragma once

namespace valmond {

// Alone mode's channel: standard input and output.
bool pipeipc_init();
bool pipeipc_create_runloop();
void pipeipc_close();
// Writes one push to standard output.
bool pipeipc_process_notice_item(int kind);

} // namespace valmond
