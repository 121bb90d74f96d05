/*
 * Writes a whole buffer through partial writes, retrying after EINTR and blocking in poll until a
 * full non-blocking descriptor has room.
 */
#include "platform/runloop/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace valmon::runloop {
namespace {

bool wait_writable(int fd) {
    pollfd out{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&out, 1, -1);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (out.revents & POLLOUT) != 0;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // A write of 0 bytes, any other error, or a failed poll ends the call with false.
        if (n < 0 && (errno == EINTR || (errno == EAGAIN && wait_writable(fd)))) {
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace valmon::runloop
