#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "daemon/src/client.h"
#include "daemon/src/ipc.h"
#include "daemon/src/protocol.h"
#include "daemon/tests/daemon_loop.h"
#include "platform/runloop/unique_fd.h"
#include "tests/support/scoped_root.h"
#include "tests/support/sockets.h"

namespace valmond::testing {

using valmon::runloop::UniqueFd;

// The daemon's listeners and client table on a test loop, under a temporary VALMON_ROOT; the
// peers are real sockets that the test drives.
class SocketFixture : public ::testing::Test {
protected:
    void SetUp() override { client_init(); }
    void TearDown() override {
        client_cleanup();
        ipc_cleanup();
    }

    void listen() {
        ASSERT_TRUE(ipc_init());
        ASSERT_TRUE(ipc_create_runloop());
    }
    // Runs the daemon side until it has nothing more to do.
    void serve() { loop_.serve(); }

    // A non-blocking peer connected to a listener (accepted once the loop is served).
    static UniqueFd connect_to(int mode) {
        UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = ipc_path(mode);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "connect " << path << ": " << std::strerror(errno);
        }
        return fd;
    }
    UniqueFd connected(int mode) {
        UniqueFd fd = connect_to(mode);
        serve();
        return fd;
    }

    // Sends everything, letting the daemon read whenever the socket is full.
    void send_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EAGAIN) {
                serve();
            } else {
                ADD_FAILURE() << "send: " << std::strerror(errno);
                return;
            }
        }
        serve();
    }

    // What the daemon has sent so far.
    static std::string read_available(int fd) { return valmon::test_support::received_now(fd); }
    // True when the daemon has closed the connection (after what it sent has been read).
    static bool closed_by_daemon(int fd) {
        read_available(fd);
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }

    // The dispatcher's own answer, to compare what came over the socket with.
    static std::string reply_to(std::string request, bool privileged = false) {
        std::string reply;
        ipc_process_request(request, reply, privileged);
        return reply;
    }

    valmon::test_support::ScopedRoot root_{"vmsock", {"/var/run"}};
    DaemonLoop loop_;
};

}  // namespace valmond::testing
