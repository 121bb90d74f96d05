/*
 * End-to-end tests that run the real daemon, the valpipe relay and alone mode as separate
 * processes, with every path kept under the fixture's temporary root. ProcessFixture ignores
 * SIGPIPE and names the two socket paths. ServiceSocketsOverValpipe spawns the service-mode
 * daemon, waits until its sockets listen, and stops it with SIGTERM in TearDown. Its tests talk to
 * the daemon through PipedChild relays, in blank-line-terminated messages. AloneModePipe drives
 * `valmond -slave` over pipes or plain files. ValpipeExit checks valpipe alone against listeners
 * made by listen_at: exit codes, the refusal when run for another user, and memory use under
 * unfinished input.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/caret_escape.h"
#include "common/script_limits.h"
#include "platform/fs/atomic_file.h"
#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/piped_child.h"
#include "tests/support/another_user.h"

namespace valmon::e2e {
namespace {

using runloop::UniqueFd;

// Checks a prefix with rfind anchored at 0, so the whole string is never scanned. A missing reply
// yields false, so an EXPECT fails instead of dereferencing nullopt.
bool starts_with(const std::optional<std::string>& message, const std::string& head) {
    return message && message->rfind(head, 0) == 0;
}

// A line matches only with a line break on each side. So the first line, the message kind, never
// matches, and the last field matches because messages end in "\n\n". Example:
// "STATUS\nstate=3\n\n" contains "\nstate=3\n".
bool has_line(const std::optional<std::string>& message, const std::string& line) {
    return message && message->find("\n" + line + "\n") != std::string::npos;
}

class ProcessFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);  // a child that has ended must not end the test with it
    }

    // The user socket's file name ends in "valmon", the privileged socket's in "valmond"; both sit
    // under the temporary root.
    std::string user_socket() const { return root_.file("/var/run/valmond/com.qorvix.valmon.ipc"); }
    std::string privileged_socket() const {
        return root_.file("/var/run/valmond/com.qorvix.valmond.ipc");
    }

    TempRoot root_;
};

// The service-mode daemon, with no UPS, and relays on its sockets.
class ServiceSocketsOverValpipe : public ProcessFixture {
protected:
    void SetUp() override {
        ProcessFixture::SetUp();
        // Spawned without pipes; the daemon runs until TearDown or a test signals it.
        const auto pid = runloop::spawn_process({VALMOND_PATH});
        ASSERT_TRUE(pid.has_value());
        daemon_ = *pid;
        // The privileged socket comes second; only root can reach it to know it listens.
        if (::getuid() == 0) {
            ASSERT_TRUE(wait_for_listener(privileged_socket()));
        }
        // Relays can connect only once this socket listens, so no test starts before then.
        ASSERT_TRUE(wait_for_listener(user_socket()));
    }
    void TearDown() override {
        // daemon_ stays -1 when spawning failed, and a test that already reaped the daemon resets
        // it to -1, so the pid is neither signalled nor waited for twice.
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            const auto status = wait_exit(daemon_);
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        }
        ProcessFixture::TearDown();
    }
    // Starts valpipe on `socket`; the test writes to the relay's standard input and reads its
    // standard output.
    static void relay(PipedChild& child, const std::string& socket) {
        ASSERT_TRUE(child.start({VALPIPE_PATH, socket}));
    }

    pid_t daemon_{-1};
};

TEST_F(ServiceSocketsOverValpipe, TheUserSocketAnswersStatusConfigAndVersionButNoScript) {
    PipedChild app;
    relay(app, user_socket());

    ASSERT_TRUE(app.write("STATUS\n\n"));
    const auto status = app.next_message();
    EXPECT_TRUE(starts_with(status, "STATUS\n"));
    // With no UPS attached, the daemon reports state 3.
    EXPECT_TRUE(has_line(status, "state=3"));

    // One request split across two writes still gets one reply, so the daemon must join the pieces
    // until the blank line.
    ASSERT_TRUE(app.write("CONFIG\n"));
    ASSERT_TRUE(app.write("\n"));
    EXPECT_TRUE(starts_with(app.next_message(), "CONFIG\n"));

    // A client that says it is version 1.1.1 must be answered compatible=yes.
    ASSERT_TRUE(app.write("VERSION\nclient_version=1.1.1\n\n"));
    const auto version = app.next_message();
    EXPECT_TRUE(starts_with(version, "VERSION\n"));
    EXPECT_TRUE(has_line(version, "compatible=yes"));

    // Refused: the reply to the request after it is the next thing to come.
    ASSERT_TRUE(app.write("SCRIPT_GET\n\nSTATUS\n\n"));
    EXPECT_TRUE(starts_with(app.next_message(), "STATUS\n"));

    app.close_input();
    EXPECT_EQ(app.exit_status(), 0);
}

TEST_F(ServiceSocketsOverValpipe, ThePrivilegedSocketServesRoot) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "only root may use the privileged socket";
    }
    PipedChild admin;
    relay(admin, privileged_socket());
    // Two requests in one write get two replies, in order.
    ASSERT_TRUE(admin.write("STATUS\n\nCONFIG\n\n"));
    EXPECT_TRUE(starts_with(admin.next_message(), "STATUS\n"));
    EXPECT_TRUE(starts_with(admin.next_message(), "CONFIG\n"));
    admin.close_input();
    EXPECT_EQ(admin.exit_status(), 0);
}

TEST_F(ServiceSocketsOverValpipe, TheHookScriptRoundTripsByteForByte) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "only root may use the privileged socket";
    }
    std::string long_script;
    // The loop appends whole lines until there are at least 40960 bytes; resize then cuts the last
    // line short, so this script also ends without a line break.
    for (int i = 0; long_script.size() < 40960; ++i) {
        long_script += "echo line " + std::to_string(i) + "\n";
    }
    long_script.resize(40960);
    const std::vector<std::string> scripts{
        "",
        "#!/bin/sh\n\nsync\n",  // an empty line, and a final line break
        long_script,
        "^^x^\n^^^\n^",  // carets before line breaks, doubled, last
        "echo \"caf\xc3\xa9 \xe2\x9a\xa1\"\n",
        "no final newline",
        "ends with a caret line^\n",
        // The largest script the daemon sends, every byte doubled by escaping.
        std::string(kMaxScriptSize, '\n'),
    };
    PipedChild admin;
    relay(admin, privileged_socket());
    // For each script, SCRIPT_SET must reply exactly "error_id=1", and the stored file, read back
    // up to kMaxScriptSize bytes, must equal the unescaped script.
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.substr(0, 40));
        std::string escaped;
        add_escape_char(script, escaped);
        ASSERT_TRUE(admin.write("SCRIPT_SET\n" + escaped + "\n\n"));
        EXPECT_EQ(admin.next_message(), "SCRIPT_SET\nerror_id=1\n\n");
        std::string stored;
        fs::read_file(root_.file("/etc/valmond/valsys-shutdown.sh"), stored, kMaxScriptSize);
        EXPECT_EQ(stored, script);

        ASSERT_TRUE(admin.write("SCRIPT_GET\n\n"));
        const auto reply = admin.next_message();
        ASSERT_TRUE(reply.has_value());
        ASSERT_TRUE(starts_with(reply, "SCRIPT_GET\n"));
        std::string decoded;
        // Drops the 11 bytes of "SCRIPT_GET\n" and the final "\n\n", 13 bytes in all; for
        // "SCRIPT_GET\nab\n\n" (15 bytes) this leaves substr(11, 2) = "ab".
        remove_escape_char(std::string_view{*reply}.substr(11, reply->size() - 13), decoded);
        EXPECT_EQ(decoded, script);
    }
    admin.close_input();
    EXPECT_EQ(admin.exit_status(), 0);
}

TEST_F(ServiceSocketsOverValpipe, SighupPushesTheConfigAndNewClientsStillConnect) {
    PipedChild app;
    relay(app, user_socket());
    ASSERT_TRUE(app.write("STATUS\n\n"));
    ASSERT_TRUE(starts_with(app.next_message(), "STATUS\n"));  // connected and served

    ::kill(daemon_, SIGHUP);
    const auto push = app.next_message();
    EXPECT_TRUE(starts_with(push, "CONFIG_PUSH\n"));
    EXPECT_TRUE(has_line(push, "show_sd_os_option=on"));

    ASSERT_TRUE(wait_for_listener(user_socket()));
    PipedChild later;
    relay(later, user_socket());
    ASSERT_TRUE(later.write("STATUS\n\n"));
    EXPECT_TRUE(starts_with(later.next_message(), "STATUS\n"));
    ASSERT_TRUE(app.write("CONFIG\n\n"));
    EXPECT_TRUE(starts_with(app.next_message(), "CONFIG\n"));
}

TEST_F(ServiceSocketsOverValpipe, StoppingTheDaemonEndsTheRelay) {
    PipedChild app;
    relay(app, user_socket());
    ASSERT_TRUE(app.write("STATUS\n\n"));
    ASSERT_TRUE(starts_with(app.next_message(), "STATUS\n"));
    ::kill(daemon_, SIGTERM);
    EXPECT_EQ(app.exit_status(), 0);
    EXPECT_EQ(wait_exit(daemon_).value_or(-1), 0);
    daemon_ = -1;
}

class AloneModePipe : public ProcessFixture {};

TEST_F(AloneModePipe, AnswersOnStandardOutputAndEndsWithItsInput) {
    PipedChild app;
    // With -slave, the daemon reads requests from its standard input and answers on its standard
    // output, with no sockets.
    ASSERT_TRUE(app.start({VALMOND_PATH, "-slave"}));

    ASSERT_TRUE(app.write("STATUS\n"));
    ASSERT_TRUE(app.write("\n"));
    const auto status = app.next_message();
    EXPECT_TRUE(starts_with(status, "STATUS\n"));
    EXPECT_TRUE(has_line(status, "state=3"));

    // Energy is refused in alone mode; the request after it is answered, and each of two
    // requests in one write gets its own reply.
    ASSERT_TRUE(app.write("ENERGY\nmin_date\n\nCONFIG\n\nSTATUS\n\n"));
    EXPECT_TRUE(starts_with(app.next_message(), "CONFIG\n"));
    EXPECT_TRUE(starts_with(app.next_message(), "STATUS\n"));

    app.close_input();
    EXPECT_EQ(app.exit_status(), 0);
    // Alone mode must create no file under the root: no socket, log or state.
    EXPECT_EQ(root_.files(), std::vector<std::string>{});
}

// The input here is a regular file rather than a pipe. Both complete requests are answered, while
// the trailing "unfinished" has no blank line and gets no reply; output must still end and the
// exit must be 0.
TEST_F(AloneModePipe, InputThatCannotBeWatchedIsReadToItsEnd) {
    const std::string requests = root_.file("/requests");
    std::ofstream{requests} << "STATUS\n\nCONFIG\n\nunfinished";
    UniqueFd file{::open(requests.c_str(), O_RDONLY | O_CLOEXEC)};
    PipedChild app;
    ASSERT_TRUE(app.start({VALMOND_PATH, "-slave"}, file.get()));
    EXPECT_TRUE(starts_with(app.next_message(), "STATUS\n"));
    EXPECT_TRUE(starts_with(app.next_message(), "CONFIG\n"));
    EXPECT_TRUE(app.output_ends());
    EXPECT_EQ(app.exit_status(), 0);

    // /dev/null is at end of input at once: no output, exit 0.
    UniqueFd null{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    PipedChild quiet;
    ASSERT_TRUE(quiet.start({VALMOND_PATH, "-slave"}, null.get()));
    EXPECT_TRUE(quiet.output_ends());
    EXPECT_EQ(quiet.next_message(), std::nullopt);
    EXPECT_EQ(quiet.exit_status(), 0);
}

class ValpipeExit : public ProcessFixture {};

// Stands in for the daemon's listener; strncpy leaves room for the terminating zero. Failures are
// only EXPECTs, so the returned fd can be invalid and the test goes on.
UniqueFd listen_at(const std::string& path) {
    UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd.get(), 4), 0);
    return fd;
}

TEST_F(ValpipeExit, FailsWith255WithoutAnArgumentOrAConnection) {
    const std::string plain_file = root_.file("/plain");
    std::ofstream{plain_file} << "x";
    // Refused cases: no argument, no listener, a plain file, and a path longer than sockaddr_un's
    // sun_path can hold. Each must exit 255 with no output.
    const std::vector<std::vector<std::string>> refused{
        {VALPIPE_PATH},
        {VALPIPE_PATH, root_.file("/nothing-listens")},
        {VALPIPE_PATH, plain_file},
        {VALPIPE_PATH, root_.file("/" + std::string(120, 's'))},
    };
    for (const auto& argv : refused) {
        PipedChild relay;
        ASSERT_TRUE(relay.start(argv));
        EXPECT_EQ(relay.exit_status(), 255) << argv.back();
        EXPECT_TRUE(relay.output_ends());
        EXPECT_EQ(relay.next_message(), std::nullopt);
    }
}

TEST_F(ValpipeExit, EndsWith0AtTheEndOfInputOrWhenTheSocketCloses) {
    const std::string path = root_.file("/daemon.ipc");
    const UniqueFd listener = listen_at(path);

    PipedChild input_ends;
    ASSERT_TRUE(input_ends.start({VALPIPE_PATH, path}));
    // Input ending before any exchange must still give exit 0.
    input_ends.close_input();
    EXPECT_EQ(input_ends.exit_status(), 0);

    PipedChild socket_closes;
    ASSERT_TRUE(socket_closes.start({VALPIPE_PATH, path}));
    // Both relays' connections wait in the listen backlog, so the first accept takes the relay
    // that already ended.
    for (int i = 0; i < 2; ++i) {
        UniqueFd peer{::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)};
        ASSERT_TRUE(peer.valid());
        if (i == 1) {  // the first was the relay that has ended already
            // 21 is the exact byte length of the push.
            ASSERT_EQ(::send(peer.get(), "STATUS_PUSH\nstate=3\n\n", 21, 0), 21);
        }
    }
    // The relay passes the push to its output; the peer closes when `peer` is destroyed at the end
    // of the loop, after which the relay must exit 0.
    EXPECT_EQ(socket_closes.next_message(), "STATUS_PUSH\nstate=3\n\n");
    EXPECT_EQ(socket_closes.exit_status(), 0);
}

// Run as root for another user (through pkexec, or with a real user that is not root), the relay
// reaches the daemon's privileged socket and nothing else, and says why it refuses.
TEST_F(ValpipeExit, RunForAnotherUserItConnectsOnlyToThePrivilegedSocket) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs the relay as root for another user";
    }
    std::filesystem::create_directories(root_.file("/var/run/valmond"));
    const UniqueFd user = listen_at(user_socket());
    const UniqueFd privileged = listen_at(privileged_socket());
    const std::string other = root_.file("/other.ipc");
    const UniqueFd other_listener = listen_at(other);
    // The real system path: for a real user, VALMON_ROOT is ignored, so this is the only socket
    // the message may name.
    const std::string system_socket = "/var/run/valmond/com.qorvix.valmond.ipc";
    const struct {
        const char* what;
        std::vector<std::string> prefix;
        std::string socket;
        std::string allowed;  // the only socket, when refused
    } cases[] = {
        {"pkexec, user socket", test_support::kForPkexecUser, user_socket(), privileged_socket()},
        {"pkexec, another socket", test_support::kForPkexecUser, other, privileged_socket()},
        {"pkexec, privileged socket", test_support::kForPkexecUser, privileged_socket(), ""},
        {"pkexec for root, user socket", test_support::kForPkexecRoot, user_socket(), ""},
        // Its environment is the other user's: VALMON_ROOT counts for nothing.
        {"real user, user socket", test_support::kForRealUser, user_socket(), system_socket},
        {"real user, privileged socket under the root", test_support::kForRealUser,
         privileged_socket(), system_socket},
    };
    const std::string errors = root_.file("/stderr");
    const UniqueFd no_input{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    // Each case runs valpipe behind the case's prefix, with standard input on /dev/null so it ends
    // at once, and standard error in a file truncated anew for every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UniqueFd err{::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        std::vector<std::string> argv = c.prefix;
        argv.insert(argv.end(), {VALPIPE_PATH, c.socket});
        const auto status =
            runloop::run_process(argv, {.stdin_fd = no_input.get(), .stderr_fd = err.get()});
        ASSERT_TRUE(status && WIFEXITED(*status));
        std::ifstream in(errors);
        const std::string message{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        // An empty `allowed` means the connection is permitted: exit 0 with nothing on standard
        // error. Otherwise the relay must exit 255 and print exactly this message, naming the one
        // socket allowed.
        if (c.allowed.empty()) {
            EXPECT_EQ(WEXITSTATUS(*status), 0);
            EXPECT_EQ(message, "");
        } else {
            EXPECT_EQ(WEXITSTATUS(*status), 255);
            EXPECT_EQ(message, "valpipe: run as root for another user, valpipe connects only to " +
                                   c.allowed + "\n");
        }
    }
}

// Peak resident memory of a process in KiB, from its status in /proc; -1 when unknown.
long peak_resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The line reads like "VmHWM:   1234 kB"; stol skips the leading spaces and stops at "
        // kB".
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Input that never completes a request passes through as it comes: the relay holds none of it.
TEST_F(ValpipeExit, HoldsNoInputThatEndsNoRequest) {
    const std::string path = root_.file("/daemon.ipc");
    const UniqueFd listener = listen_at(path);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    UniqueFd relay_in{pipe_fds[0]};
    UniqueFd feed{pipe_fds[1]};
    PipedChild relay;
    ASSERT_TRUE(relay.start({VALPIPE_PATH, path}, relay_in.get()));
    // Closes the test's copy of the read end, so only the relay holds it and closing `feed` gives
    // it end of input.
    relay_in.reset();
    const UniqueFd peer{::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)};
    ASSERT_TRUE(peer.valid());

    // Non-blocking, so a full pipe makes write return early instead of stalling the loop, which
    // must keep draining the peer.
    ASSERT_EQ(::fcntl(feed.get(), F_SETFL, O_NONBLOCK), 0);
    std::size_t written = 0;
    std::size_t received = 0;
    // Writes up to `total` bytes of one unfinished request into the relay, taking what reaches
    // the peer meanwhile; then takes what reaches it until `expected` bytes have.
    const auto pass = [&](std::size_t total, std::size_t expected) {
        const std::string piece(64 * 1024, 'a');
        std::array<char, 64 * 1024> buffer;
        while (written < total || received < expected) {
            // `feed` is watched for POLLOUT only while bytes remain to write. The peer is always
            // read, so the relay never blocks on a full socket; a 10-second poll timeout counts as
            // a stall.
            pollfd fds[2] = {{feed.get(), written < total ? short{POLLOUT} : short{0}, 0},
                             {peer.get(), POLLIN, 0}};
            ASSERT_GT(::poll(fds, 2, 10'000), 0) << "stalled after " << received << " bytes";
            if (fds[0].revents & POLLOUT) {
                // Writes at most the bytes still owed, and counts whatever partial amount the pipe
                // took.
                const ssize_t n =
                    ::write(feed.get(), piece.data(), std::min(piece.size(), total - written));
                ASSERT_GT(n, 0);
                written += static_cast<std::size_t>(n);
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::recv(peer.get(), buffer.data(), buffer.size(), 0);
                ASSERT_GT(n, 0);
                received += static_cast<std::size_t>(n);
            }
        }
    };
    // 128 MiB of 'a' with no blank line: peak memory growing by under 4 MiB shows the relay
    // forwards the input rather than holding it.
    constexpr std::size_t kTotal = std::size_t{128} << 20;
    const long before = peak_resident_kib(relay.pid());
    ASSERT_GT(before, 0);
    pass(kTotal, 0);
    const long after = peak_resident_kib(relay.pid());
    EXPECT_LT(after - before, 4 * 1024) << "VmHWM " << before << " KiB -> " << after << " KiB";
    // written is already kTotal, so this pass only drains the peer until all 128 MiB have arrived.
    pass(kTotal, kTotal);

    // Closing the write end gives the relay end of input, after which it must exit 0.
    feed.reset();
    EXPECT_EQ(relay.exit_status(), 0);
}

}  // namespace
}  // namespace valmon::e2e
