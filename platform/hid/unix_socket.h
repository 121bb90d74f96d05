#pragma once

#include <string>

#include "platform/hid/result.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::hid {

// A stream socket connected to `path` (non-blocking, close-on-exec); a path that sockaddr_un
// cannot hold whole is refused, never cut.
Result<runloop::UniqueFd> connect_unix_socket(const std::string& path);

// A non-blocking stream socket bound to `path` and listening. The file must not exist.
Result<runloop::UniqueFd> listen_unix_socket(const std::string& path);

}  // namespace valmon::hid
