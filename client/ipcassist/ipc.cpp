/*
 * Wraps one Unix stream-socket connection. create connects and then sets the descriptor to
 * non-blocking. After that, each read or write makes one recv or send, retries on EINTR, and
 * reports "nothing now" as 0 for writes and kNothingYet for reads.
 */
#include "client/ipcassist/ipc.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace valpipe {

bool Ipc::create(const std::string& path) {
    sockaddr_un address{};
    // sun_path must also hold the terminating zero that length counts, so a path of sizeof
    // sun_path bytes or more is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;  // a cut path would name another socket
    }
    // An existing descriptor is kept, and only a missing one is made.
    if (!m_fd) {
        m_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!m_fd) {
            return false;
        }
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // The address length covers the family field, the path and one zero byte, which address{}
    // already supplies.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    int result = 0;
    do {
        result = ::connect(m_fd.get(), reinterpret_cast<const sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return false;
    }
    // Sends must not wait: while one waits, the replies that the daemon holds back for us
    // would not be read.
    const int flags = ::fcntl(m_fd.get(), F_GETFL);
    return flags >= 0 && ::fcntl(m_fd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

ssize_t Ipc::write(std::string_view bytes) {
    for (;;) {
        // MSG_NOSIGNAL makes a send on a closed connection fail with -1 instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

ssize_t Ipc::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(m_fd.get(), buffer, size, 0);
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // -2 keeps "nothing waits" apart from 0, which recv returns at the daemon's end.
            return kNothingYet;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

bool Ipc::close() {
    // Dropping the descriptor ends the connection; the result is always true.
    m_fd.reset();
    return true;
}

}  // namespace valpipe
