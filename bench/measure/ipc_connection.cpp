/*
 * Client side of the daemon's Unix stream socket, used for measuring. A connection is made either
 * directly or by a child running as another user. Requests are written until fully sent. Received
 * bytes are fed to a MessageFramer until it yields a whole message. next_reply builds on
 * next_message and drops and counts pushes. is_push and has_line look at finished messages line by
 * line.
 */
#include "bench/measure/ipc_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "bench/measure/latency_stats.h"
#include "tests/support/sockets.h"

namespace valmon::measure {

std::optional<IpcConnection> IpcConnection::connect(const std::string& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path as long as the field is refused. The
    // memcpy copies the NUL too.
    if (socket_path.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    runloop::UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return std::nullopt;
    }
    return IpcConnection{std::move(fd)};
}

std::optional<IpcConnection> IpcConnection::connect_as(uid_t uid, const std::string& socket_path) {
    runloop::UniqueFd fd{test_support::connect_as(uid, socket_path)};
    if (!fd) {
        return std::nullopt;
    }
    return IpcConnection{std::move(fd)};
}

bool IpcConnection::send(std::string_view request) {
    while (!request.empty()) {
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE, so the failure comes back as a
        // negative result instead.
        const ssize_t n = ::send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A send of zero bytes counts as failure, so the loop cannot spin without progress.
        if (n <= 0) {
            return false;
        }
        // After a partial send, the loop continues from where it stopped.
        request.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> IpcConnection::next_message(std::chrono::milliseconds timeout) {
    const std::int64_t deadline = monotonic_ns() + timeout.count() * 1'000'000;
    std::string message;
    std::array<char, 65536> buffer{};
    // A message already buffered by an earlier recv is returned without polling.
    while (framer_.next(message) != MessageFramer::Result::kMessage) {
        // The time-out covers the whole call, not each poll. The time left is recomputed on every
        // pass and clamped at 0, so after the deadline the socket is still checked once without
        // waiting.
        const std::int64_t left_ms = (deadline - monotonic_ns()) / 1'000'000;
        pollfd p{fd_.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left_ms > 0 ? left_ms : 0));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 means the peer closed the stream.
        if (n <= 0) {
            return std::nullopt;
        }
        framer_.append(std::string_view{buffer.data(), static_cast<std::size_t>(n)});
    }
    return message;
}

std::optional<std::string> IpcConnection::next_reply(std::chrono::milliseconds timeout) {
    for (;;) {
        std::optional<std::string> message = next_message(timeout);
        // Each skipped push restarts next_message with the full time-out, so a steady run of
        // pushes can stretch the total wait.
        if (!message || !is_push(*message)) {
            return message;
        }
        ++pushes_skipped_;
    }
}

bool is_push(std::string_view message) {
    // With no newline, find gives npos and substr keeps the whole message as the first line.
    const std::string_view first = message.substr(0, message.find('\n'));
    return first.ends_with("_PUSH");
}

bool has_line(std::string_view message, std::string_view line) {
    for (std::size_t at = 0; at < message.size();) {
        const std::size_t end = message.find('\n', at);
        // When end is npos, end - at wraps, but substr clamps to the rest of the text, so a last
        // line without a newline still matches.
        if (message.substr(at, end - at) == line) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace valmon::measure
