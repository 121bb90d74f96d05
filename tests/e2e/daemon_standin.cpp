/*
 * Serves fixed replies on a Unix socket from Qt's event loop: listen binds the path and arms a
 * notifier that calls accept_one, each accepted connection gets a notifier of its own that calls
 * read_from, and read_from answers the first whole request and then drops the connection or leaves
 * it open, as m_after says. m_connections, keyed by descriptor number, owns each connection's fd
 * and notifier, and drop and the destructor retire the notifiers before their descriptors close.
 */
#include "tests/e2e/daemon_standin.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace valmon::e2e {

daemonStandIn::daemonStandIn(std::string path, QByteArray reply, then after)
    : m_path{std::move(path)}, m_reply{std::move(reply)}, m_after{after} {}

daemonStandIn::~daemonStandIn() {
    // Notifiers go before their descriptors.
    m_acceptable.reset();
    // Erasing the connections closes their fds and deletes their notifiers; the socket file is
    // removed only if listen had succeeded.
    m_connections.clear();
    if (m_listener) {
        ::unlink(m_path.c_str());
    }
}

bool daemonStandIn::listen() {
    sockaddr_un address{};
    // The path needs room for its terminating NUL; address is zero-filled, so the memcpy below
    // leaves one in place.
    if (m_path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    m_listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(m_path.c_str());
    // A leftover file at the path would make bind fail, hence the unlink just before it.
    if (!m_listener ||
        ::bind(m_listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0 ||
        ::listen(m_listener.get(), 16) != 0) {
        m_listener.reset();
        return false;
    }
    // Readable on a listening socket means a connection is waiting to be accepted.
    m_acceptable = std::make_unique<QSocketNotifier>(m_listener.get(), QSocketNotifier::Read);
    QObject::connect(m_acceptable.get(), &QSocketNotifier::activated, [this] { accept_one(); });
    return true;
}

void daemonStandIn::accept_one() {
    // A failed accept, with nothing pending, is ignored.
    runloop::UniqueFd fd{::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC)};
    if (!fd) {
        return;
    }
    const int key = fd.get();
    // The descriptor number is the key; it is unique while this connection holds it open.
    connection& added = m_connections[key];
    added.fd = std::move(fd);
    added.readable = std::make_unique<QSocketNotifier>(key, QSocketNotifier::Read);
    QObject::connect(added.readable.get(), &QSocketNotifier::activated,
                     [this, key] { read_from(key); });
}

void daemonStandIn::read_from(int fd) {
    connection& peer = m_connections.at(fd);
    std::array<char, 4096> chunk;
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // 0 means the peer closed and -1 a read error; both end the connection.
    if (n <= 0) {
        drop(fd);
        return;
    }
    peer.received.append(chunk.data(), n);
    // Only the first request of a connection is answered; a silent daemon reads on.
    if (peer.answered || !peer.received.contains("\n\n")) {
        return;
    }
    // Set before the reply goes out, so later data on this connection is only collected.
    peer.answered = true;
    ++m_requests;
    // An empty reply sends nothing; MSG_NOSIGNAL turns a write to a gone peer into an error
    // instead of SIGPIPE.
    if (!m_reply.isEmpty()) {
        (void)::send(fd, m_reply.constData(), std::size_t(m_reply.size()), MSG_NOSIGNAL);
    }
    // With stay_silent the connection stays open, answered, until the peer closes it.
    if (m_after == then::hang_up) {
        drop(fd);
    }
}

void daemonStandIn::drop(int fd) {
    const auto found = m_connections.find(fd);
    // Called from the notifier's own signal: it goes on the loop, after it stops watching.
    found->second.readable->setEnabled(false);
    // deleteLater, because this may run inside that notifier's own activated signal; erasing the
    // entry afterwards closes the fd.
    found->second.readable.release()->deleteLater();
    m_connections.erase(found);
}

}  // namespace valmon::e2e
