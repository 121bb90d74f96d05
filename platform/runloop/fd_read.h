#pragma once

#include <cstddef>
#include <string>

namespace valmon::runloop {

struct ReadResult {
    std::size_t bytes{0};  // appended to the output
    bool end{false};       // the peer's end was reached
    bool error{false};     // a read failed (not for lack of data)
};

// Reads what the fd holds now, up to `max` bytes: one read, then more while more is ready at
// once. A writer's one message then arrives in one piece however the kernel chunked it. Works
// on blocking fds too: it only reads again when poll says a read will not wait.
ReadResult read_available(int fd, std::string& out, std::size_t max);

// True for what epoll refuses to watch but a read never waits on: a regular file, /dev/null.
// Such input is read straight to its end instead of being watched.
bool reads_never_wait(int fd);

}  // namespace valmon::runloop
