/*
 * Test helpers for unix sockets: one drains what has already arrived, and one connects as another
 * user. connect_as forks a child that drops to the uid and connects, then hands the connected
 * descriptor back over a socket pair with SCM_RIGHTS, using the fd_message layout that send_fd and
 * receive_fd share; the parent reaps the child before returning.
 */
#include "tests/support/sockets.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace valmon::test_support {

namespace {

// One byte and room for one descriptor, as SCM_RIGHTS carries it.
struct fd_message {
    // The header points into this object's own members, so copying is deleted.
    fd_message() {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
    }
    fd_message(const fd_message&) = delete;
    fd_message& operator=(const fd_message&) = delete;

    char byte{0};
    iovec data{&byte, 1};
    // Aligned for cmsghdr so that CMSG_FIRSTHDR can point into it.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr header{};
};

// Hands `fd` over the socket pair, or the byte alone when there is none.
void send_fd(int channel, int fd) {
    fd_message message;
    // Without control data the receiver finds no header and returns -1.
    if (fd < 0) {
        message.header.msg_control = nullptr;
        message.header.msg_controllen = 0;
    } else {
        cmsghdr* header = CMSG_FIRSTHDR(&message.header);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    (void)::sendmsg(channel, &message.header, MSG_NOSIGNAL);
}

int receive_fd(int channel) {
    fd_message message;
    // Zero or less when the child ended without sending; MSG_CMSG_CLOEXEC marks the received
    // descriptor close-on-exec.
    if (::recvmsg(channel, &message.header, MSG_CMSG_CLOEXEC) <= 0) {
        return -1;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

}  // namespace

std::string received_now(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Ends at end of stream, on an error, or when nothing is queued, since MSG_DONTWAIT then
        // gives EAGAIN.
        if (n <= 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

int connect_as(uid_t uid, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return -1;
    }
    // Everything the child needs is made before the fork: it only makes system calls.
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.substr(slash + 1);
    // The name needs room for its terminating zero, which the zeroed address supplies.
    if (name.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        int fd = -1;
        // setgroups and setgid come before setuid, which gives up the right to change them; chdir
        // runs while the child is still root.
        if (::chdir(dir.c_str()) == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 &&
            ::setuid(uid) == 0) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                fd = -1;
            }
        }
        // _exit skips the exit handlers and the stdio buffers copied from the parent.
        send_fd(channel[1], fd);
        ::_exit(0);
    }
    ::close(channel[1]);
    // A failed fork leaves child at -1, and the result is then -1.
    const int fd = child > 0 ? receive_fd(channel[0]) : -1;
    ::close(channel[0]);
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return fd;
}

}  // namespace valmon::test_support
