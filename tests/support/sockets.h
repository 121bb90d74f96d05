#pragma once

#include <sys/types.h>

#include <string>

namespace valmon::test_support {

// What the peer of a socket has sent so far, without waiting for more.
std::string received_now(int fd);

// A blocking stream socket connected to the unix socket at `path` by a child process that runs
// as `uid` (and the group of that number), so the listener's SO_PEERCRED names that user. Only
// root can do it. The child looks the name up from inside the socket's directory, so the
// directories above need not be open to that user. -1 on failure; the caller owns the result.
int connect_as(uid_t uid, const std::string& path);

}  // namespace valmon::test_support
