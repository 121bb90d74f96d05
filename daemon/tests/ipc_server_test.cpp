/*
 * Exercises the daemon's IPC listeners under a test root. ipc_init creates the run directory and
 * the user and privileged sockets with fixed modes, and ipc_cleanup removes them; stale files, a
 * missing parent directory and overlong paths are also handled. SocketFixture supplies the listen,
 * connect, serve and reply helpers. Listeners can be torn down and recreated while connected
 * clients keep being served, and the privileged socket is tried from a forked non-root peer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/src/ipc.h"
#include "daemon/tests/socket_fixture.h"

namespace valmond::testing {
namespace {

namespace fs = std::filesystem;

class IpcServer : public SocketFixture {};

// lstat reports a symlink at the path as itself rather than its target; a failed call fails the
// test and returns the zeroed mode.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST_F(IpcServer, CreatesTheDirectoryAndBothSocketsWithTheirModesWhateverTheUmask) {
    // A umask of 077 would strip the group and other bits from anything created by mode alone, so
    // the 0755 and 0777 checks below show the modes are set outright; the mask is restored before
    // any assertion can return early.
    const mode_t old_mask = ::umask(077);
    const bool created = ipc_init();
    ::umask(old_mask);
    ASSERT_TRUE(created);

    // Only the permission bits are compared; 07777 masks off the file-type bits.
    EXPECT_EQ(mode_of(root_.file("/var/run/valmond")) & 07777, 0755u);
    const std::string user = root_.file("/var/run/valmond/com.qorvix.valmon.ipc");
    const std::string privileged = root_.file("/var/run/valmond/com.qorvix.valmond.ipc");
    EXPECT_TRUE(S_ISSOCK(mode_of(user)));
    EXPECT_EQ(mode_of(user) & 07777, 0777u);
    EXPECT_TRUE(S_ISSOCK(mode_of(privileged)));
    EXPECT_EQ(mode_of(privileged) & 07777, 0600u);
    EXPECT_EQ(ipc_path(IPC_MODE_USER), user);
    EXPECT_EQ(ipc_path(IPC_MODE_PRIVILEGED), privileged);

    // After cleanup both socket files are gone and ipc_fd reports -1 for each listener.
    ipc_cleanup();
    EXPECT_FALSE(fs::exists(user));
    EXPECT_FALSE(fs::exists(privileged));
    EXPECT_EQ(ipc_fd(IPC_MODE_USER), -1);
    EXPECT_EQ(ipc_fd(IPC_MODE_PRIVILEGED), -1);
}

TEST_F(IpcServer, AFileLeftByAnEarlierRunIsReplaced) {
    fs::create_directories(root_.file("/var/run/valmond"));
    // Regular files sit at both socket paths, and listen must replace them with sockets.
    std::ofstream{ipc_path(IPC_MODE_USER)} << "stale";
    std::ofstream{ipc_path(IPC_MODE_PRIVILEGED)} << "stale";
    listen();
    EXPECT_TRUE(S_ISSOCK(mode_of(ipc_path(IPC_MODE_USER))));
    EXPECT_TRUE(S_ISSOCK(mode_of(ipc_path(IPC_MODE_PRIVILEGED))));
    // A working connection shows the replaced socket really listens.
    const UniqueFd peer = connected(IPC_MODE_USER);
    EXPECT_EQ(client_count(), 1u);
}

TEST_F(IpcServer, MissingParentDirectoryOrOverlongPathFailsWithoutAFile) {
    // Only the last directory is made.
    fs::remove_all(root_.file("/var/run"));
    EXPECT_FALSE(ipc_init());
    EXPECT_FALSE(fs::exists(root_.file("/var/run")));

    // A path that sockaddr_un cannot hold whole is refused, never cut.
    const std::string deep = root_.file("/" + std::string(90, 'd'));
    fs::create_directories(deep + "/var/run");
    ::setenv("VALMON_ROOT", deep.c_str(), 1);
    ASSERT_GT(ipc_path(IPC_MODE_USER).size(), 107u);
    EXPECT_FALSE(ipc_init());
    EXPECT_EQ(ipc_fd(IPC_MODE_USER), -1);
    // Nothing, not even a file at a truncated path, is left behind.
    EXPECT_TRUE(fs::is_empty(deep + "/var/run"));
}

TEST_F(IpcServer, RecreatedListenersKeepTheConnectedClients) {
    listen();
    const UniqueFd before = connected(IPC_MODE_USER);
    // Cleanup closes only the listeners, so the client connected before must still be served after
    // listening again.
    ipc_cleanup();
    listen();
    const UniqueFd after = connected(IPC_MODE_USER);
    EXPECT_EQ(client_count(), 2u);
    // Old and new clients alike must get the reply a direct STATUS request produces.
    for (const int fd : {before.get(), after.get()}) {
        send_all(fd, "STATUS\n\n");
        EXPECT_EQ(read_available(fd), reply_to("STATUS\n\n"));
    }
}

TEST_F(IpcServer, PrivilegedSocketRefusesAPeerThatIsNotRoot) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    listen();
    // Widened on purpose: the peer's own uid must be what keeps it out, not the file mode.
    ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(ipc_path(IPC_MODE_PRIVILEGED).c_str(), 0777), 0);

    // The pipe signals the parent once the child has sent: when the child closes the write end,
    // the parent's read sees end of file.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 0: closed without a reply; 1: answered; 2: could not connect as the other user; 4: left
        // waiting.
        ::close(ready[0]);
        // The group is dropped before the user, because after setuid the process could no longer
        // change its group; exit code 3 marks a failed drop.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM, 0)};
        const timeval limit{10, 0};  // a daemon that neither answers nor closes fails the test
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = ipc_path(IPC_MODE_PRIVILEGED);
        // Copies at most one byte less than sun_path holds, so the zeroed address keeps its
        // terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(2);
        }
        (void)::send(fd.get(), "STATUS\n\n", 8, MSG_NOSIGNAL);
        ::close(ready[1]);
        char byte = 0;
        const ssize_t got = ::recv(fd.get(), &byte, 1, 0);
        // Closed with the request unread, the connection ends as a reset.
        const bool closed = got == 0 || (got < 0 && errno == ECONNRESET);
        ::_exit(closed ? 0 : got > 0 ? 1 : 4);
    }
    ::close(ready[1]);
    char byte = 0;
    // read returns 0 only once every write end is closed, and the parent closed its own copy just
    // above.
    ASSERT_EQ(::read(ready[0], &byte, 1), 0);  // the child has connected and sent its request
    ::close(ready[0]);
    // One serve pass must take the non-root peer and drop it, leaving no clients.
    serve();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(client_count(), 0u);

    // A root connection through the same socket still gets the privileged form of the reply.
    const UniqueFd root_peer = connected(IPC_MODE_PRIVILEGED);
    send_all(root_peer.get(), "STATUS\n\n");
    EXPECT_EQ(read_available(root_peer.get()), reply_to("STATUS\n\n", true));
}

}  // namespace
}  // namespace valmond::testing
