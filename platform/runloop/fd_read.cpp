/*
 * Reads whatever a descriptor holds: read_available polls with a zero timeout before each read
 * after the first, and reads_never_wait picks out descriptors that are neither pipes nor sockets.
 */
#include "platform/runloop/fd_read.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace valmon::runloop {
namespace {

bool ready_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    int n = 0;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    // POLLHUP and POLLERR count as ready too, so the next read reports the end or the error
    // instead of the loop stopping early.
    return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

ReadResult read_available(int fd, std::string& out, std::size_t max) {
    ReadResult result;
    std::array<char, 16384> chunk;
    while (result.bytes < max) {
        if (result.bytes > 0 && !ready_now(fd)) {
            break;
        }
        const std::size_t want = std::min(chunk.size(), max - result.bytes);
        const ssize_t n = ::read(fd, chunk.data(), want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // EAGAIN on a non-blocking fd only means nothing more is there, so the call ends
            // without an error.
            result.error = errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
        if (n == 0) {
            result.end = true;
            break;
        }
        out.append(chunk.data(), static_cast<std::size_t>(n));
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

bool reads_never_wait(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
}

}  // namespace valmon::runloop
