#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/runloop/unique_fd.h"

namespace valpipe {

// One connection to a daemon socket.
class Ipc {
public:
    // Connects to the socket at `path`; false when it does not fit an address, nothing listens
    // there, or the socket cannot be made. The connection is non-blocking once made.
    bool create(const std::string& path);
    // What the socket takes of `bytes` without waiting: the count, 0 when it takes nothing now,
    // -1 when the connection has failed.
    ssize_t write(std::string_view bytes);
    // One receive: the count, 0 at the daemon's end, -1 on failure; -2 when nothing waits.
    ssize_t read(char* buffer, std::size_t size);
    bool close();
    int getFileDescription() const { return m_fd.get(); }

    static constexpr ssize_t kNothingYet = -2;

private:
    valmon::runloop::UniqueFd m_fd;
};

}  // namespace valpipe
