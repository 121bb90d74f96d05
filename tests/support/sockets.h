#pragma once

#include <string>

namespace valmon::test_support {

// What the peer of a socket has sent so far, without waiting for more.
std::string received_now(int fd);

}  // namespace valmon::test_support
