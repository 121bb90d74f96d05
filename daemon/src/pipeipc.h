#pragma once

#include <string_view>

namespace valmond {

// Alone mode's channel: requests on standard input, replies and pushes on standard output, with
// full rights. The end of input ends the daemon.
bool pipeipc_init();
bool pipeipc_create_runloop();
void pipeipc_close();
void file_description_callback(unsigned events);
void file_description_read_callback();
// Writes all of it to standard output; false (and the loop stopped) when the reader is gone.
bool pipeipc_write(std::string_view bytes);
// Writes one push to standard output.
bool pipeipc_process_notice_item(int kind);

}  // namespace valmond
