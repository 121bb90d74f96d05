/*
 * Opens Unix-domain stream sockets from a filesystem path, as a client with connect_unix_socket or
 * as a server with listen_unix_socket, and returns either the owned descriptor or an error text.
 * Both share address_of, which builds the address or refuses the path, and failure, which joins
 * the path, the failing call's name and errno's message. Because failure reads errno, it has to be
 * called straight after the call that failed, before anything else can change errno.
 */
#include "platform/hid/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

namespace valmon::hid {
namespace {

using FdResult = Result<runloop::UniqueFd>;

// The address is zero-filled first, so the copied path always ends with a NUL: a path of sizeof
// sun_path - 1 bytes still fits, and one byte more is refused. An empty path is refused as well.
std::optional<sockaddr_un> address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

FdResult failure(const std::string& path, const char* what) {
    return FdResult::failure(path + ": " + what + ": " + std::strerror(errno));
}

}  // namespace

FdResult connect_unix_socket(const std::string& path) {
    const auto address = address_of(path);
    if (!address) {
        return FdResult::failure(path + ": socket path too long");
    }
    // Non-blocking: a server that stopped accepting must not hang the caller in connect().
    runloop::UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (!fd) {
        return failure(path, "socket");
    }
    int rc = 0;
    // A connect cut short by a signal is tried again; any other error, including one caused by the
    // non-blocking mode, ends in a failure.
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return failure(path, "connect");
    }
    return FdResult::success(std::move(fd));
}

FdResult listen_unix_socket(const std::string& path) {
    const auto address = address_of(path);
    if (!address) {
        return FdResult::failure(path + ": socket path too long");
    }
    runloop::UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (!fd) {
        return failure(path, "socket");
    }
    // Binding creates the socket file, so it fails while a file of that name is still there.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return failure(path, "bind");
    }
    // Up to 16 connections may wait to be accepted.
    if (::listen(fd.get(), 16) != 0) {
        return failure(path, "listen");
    }
    return FdResult::success(std::move(fd));
}

}  // namespace valmon::hid
