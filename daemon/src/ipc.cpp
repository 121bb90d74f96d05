#include "daemon/src/ipc.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "daemon/src/client.h"
#include "daemon/src/daemon_loop.h"
#include "daemon/src/log.h"
#include "daemon/src/trusted_paths.h"
#include "platform/paths/paths.h"
#include "platform/runloop/unique_fd.h"

namespace valmond {
namespace {

using valmon::runloop::kNoSource;
using valmon::runloop::SourceId;
using valmon::runloop::UniqueFd;

// Bounds the work of one wake-up; what is left is accepted on the next turn of the loop.
constexpr int kAcceptsPerWakeup = 16;

struct listener {
    UniqueFd fd;
    SourceId source{kNoSource};
    std::string path;  // the file bound, removed at clean-up
};

// The listening state: one listener per mode.
struct ipc_state {
    std::array<listener, 2> modes;
};

ipc_state g_ipc;

bool valid_mode(int mode) {
    return mode == IPC_MODE_USER || mode == IPC_MODE_PRIVILEGED;
}

// Restores the process umask when it goes out of scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_{::umask(mask)} {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// The file is born with its final mode, so no chmod ever follows whatever is at the path by
// then: the user socket open to all, the privileged one to root alone.
bool bind_path(int fd, const std::string& path, int mode) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    const ScopedUmask born{mode == IPC_MODE_PRIVILEGED ? mode_t{0177} : mode_t{0}};
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// Off the loop and closed; the file stays.
void stop_listening(listener& l) {
    if (l.source != kNoSource) {
        if (auto* loop = daemon_loop_or_null()) {
            loop->remove(l.source);
        }
        l.source = kNoSource;
    }
    l.fd.reset();
}

void close_mode(listener& l) {
    const bool bound = static_cast<bool>(l.fd);
    stop_listening(l);
    if (bound) {
        ::unlink(l.path.c_str());
    }
    l.path.clear();
}

// The kernel's word on who connected: only root may use the privileged socket.
bool peer_is_root(int fd) {
    return client_peer_uid(fd) == uid_t{0};
}

// Accepts one waiting connection and hands it to the client table; false when none waits.
bool accept_one(int listen_fd) {
    UniqueFd fd{::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)};
    if (!fd) {
        return false;  // nothing more waits, or the peer gave up meanwhile
    }
    const bool privileged = listen_fd == ipc_fd(IPC_MODE_PRIVILEGED);
    // A connection that gets no record is closed at once, so its peer is not left waiting. The
    // client table decides on the slots: it may free one for this peer.
    if (!privileged || peer_is_root(fd.get())) {
        client_add(std::move(fd), listen_fd);
    }
    return true;
}

// A new listener is bound under this name, then renamed over the socket's: at every moment of a
// reload a client finds one listening at the path. Shorter than the socket's name, so it fits.
std::string staging_path(const std::string& path, int mode) {
    return path.substr(0, path.rfind('/') + 1) + ".new" + std::to_string(mode);
}

// The listener that a new one replaces: the connections already waiting on it are taken, then
// it closes. Its path now names the new socket and stays.
void retire(listener& old) {
    if (old.fd) {
        while (accept_one(old.fd.get())) {
        }
    }
    stop_listening(old);
    old.path.clear();
}

}  // namespace

std::string ipc_path(int mode) {
    return mode == IPC_MODE_PRIVILEGED ? valmon::paths::privileged_socket()
                                       : valmon::paths::user_socket();
}

bool ipc_init() {
    return ipc_create_mode(IPC_MODE_USER) && ipc_create_mode(IPC_MODE_PRIVILEGED);
}

bool ipc_create_mode(int mode) {
    if (!valid_mode(mode)) {
        return false;
    }
    UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (!fd) {
        dbg_log("%s", "Error: halvex daemon can't startup!\n");
        return false;
    }
    const std::string path = ipc_path(mode);
    if (!valmon::paths::fits_socket_path(path)) {
        return false;  // a cut path would name another file
    }
    // Only root may make files in the directory; the daemon will not start in another.
    if (prepare_dir(valmon::paths::run_dir(), 0755) != dir_state::usable) {
        return false;
    }
    const std::string staging = staging_path(path, mode);
    ::unlink(staging.c_str());  // left by a daemon stopped in the middle
    if (!bind_path(fd.get(), staging, mode)) {
        dbg_log("Error: Can't bind socket or socket address is busy\n");
        return false;
    }
    if (::listen(fd.get(), kIpcBacklog) != 0) {
        dbg_log("Error: listen error\n");
        ::unlink(staging.c_str());
        return false;
    }
    // Replaces the file of the listener before, or one left behind by a crashed daemon.
    if (::rename(staging.c_str(), path.c_str()) != 0) {
        dbg_log("Error: Can't bind socket or socket address is busy\n");
        ::unlink(staging.c_str());
        return false;
    }
    listener& l = g_ipc.modes[static_cast<std::size_t>(mode)];
    retire(l);
    l.fd = std::move(fd);
    l.path = path;
    return true;
}

bool ipc_create_runloop() {
    return ipc_create_runloop_mode(socket_accept_callback, IPC_MODE_USER) &&
           ipc_create_runloop_mode(socket_accept_callback, IPC_MODE_PRIVILEGED);
}

bool ipc_create_runloop_mode(ipc_accept_callback callback, int mode) {
    if (!valid_mode(mode) || callback == nullptr) {
        return false;
    }
    listener& l = g_ipc.modes[static_cast<std::size_t>(mode)];
    if (!l.fd) {
        return false;
    }
    auto& loop = daemon_loop();
    if (l.source != kNoSource) {
        loop.remove(l.source);
    }
    const int fd = l.fd.get();
    l.source = loop.add_fd(fd, valmon::runloop::kReadable,
                           [callback, fd](unsigned events) { callback(fd, events); });
    return l.source != kNoSource;
}

void socket_accept_callback(int listen_fd, unsigned events) {
    if ((events & valmon::runloop::kReadable) == 0) {
        return;
    }
    for (int i = 0; i < kAcceptsPerWakeup && accept_one(listen_fd); ++i) {
    }
}

void ipc_cleanup() {
    for (listener& l : g_ipc.modes) {
        close_mode(l);
    }
}

int ipc_fd(int mode) {
    return valid_mode(mode) ? g_ipc.modes[static_cast<std::size_t>(mode)].fd.get() : -1;
}

}  // namespace valmond
