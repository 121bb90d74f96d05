#pragma once

#include <string_view>

namespace valmon::runloop {

// Writes all of `bytes`, waiting for room when a non-blocking fd is full; false once a write
// fails (the reader has gone). Meant for output whose reader reads continuously.
bool write_all(int fd, std::string_view bytes);

}  // namespace valmon::runloop
