/*
 * Runs the daemon binary as a child under a temporary root and checks from outside its log, its
 * exit status and the files it leaves. Each test starts it with start or run_with_group, waits
 * until ready sees its signals blocked, then sends a signal and compares the log's last lines with
 * the expected ones. TearDown kills any child still recorded in pid_, so stop_with and the tests
 * set pid_ to -1 once they have waited for it themselves.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tests/e2e/daemon_harness.h"

namespace valmon::e2e {
namespace {

using runloop::UniqueFd;

// How a stop on SIGTERM ends the log.
const std::vector<std::string> kSigtermStopLines{
    "\tReceived SIGTERM signal, maybe OS is shutting down",
    "\tEVENT_LOST_COMMUNICATION",  // no UPS has answered
    "\tDaemon stops its service.",
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class DaemonProcessTest : public ::testing::Test {
protected:
    void TearDown() override {
        // pid_ is -1 once the test has already reaped the child; otherwise kill and wait so no
        // process outlives the test.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The program path is put first as argv[0]; a stdin_fd of -1 is passed through to
    // spawn_process as is.
    void start(std::vector<std::string> args = {}, int stdin_fd = -1) {
        args.insert(args.begin(), VALMOND_PATH);
        // A failing ASSERT here leaves only start, not the test, and pid_ stays -1.
        const auto pid = runloop::spawn_process(args, {.stdin_fd = stdin_fd});
        ASSERT_TRUE(pid.has_value());
        pid_ = *pid;
    }
    int stop_with(int signo) {
        ::kill(pid_, signo);
        // On time-out wait_exit has already killed and reaped the child.
        const auto status = wait_exit(pid_);
        pid_ = -1;
        // -1 marks that time-out; WIFEXITED(-1) is false, so the callers' checks fail on it.
        return status.value_or(-1);
    }
    std::vector<std::string> log() const { return log_messages(log_path()); }
    std::string log_path() const { return root_.file("/var/log/valmond.log"); }
    // Polls, because the daemon writes the line some time after the signal reaches it.
    bool log_has(const std::string& line) const {
        return wait_until([&] { return contains(log(), line); });
    }
    // All four signals blocked is taken as the daemon's handling being in place.
    bool ready() const {
        return wait_until([&] {
            return signal_blocked(pid_, SIGTERM) && signal_blocked(pid_, SIGHUP) &&
                   signal_blocked(pid_, SIGQUIT) && signal_blocked(pid_, SIGINT);
        });
    }

    TempRoot root_;
    pid_t pid_{-1};
};

TEST_F(DaemonProcessTest, ServiceModeLogsItsLifeAndStopsOnSigterm) {
    start();
    ASSERT_TRUE(ready());
    EXPECT_EQ(log().front(), "\tDaemon version:1.1.0");

    ::kill(pid_, SIGHUP);
    // SIGHUP is logged and does not stop the daemon; the stop below still logs as usual.
    ASSERT_TRUE(log_has("\tReceived SIGHUP signal to reload config-file"));

    const int status = stop_with(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Start-up comes first and the stop last; the preference sync logs in between as it goes.
    const auto lines = log();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{"\tDaemon version:1.1.0", "\tDaemon startups."}));
    // The last three lines must match kSigtermStopLines exactly, whatever the sync logged before
    // them.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), kSigtermStopLines);
}

// SIGQUIT stops the service too; Ctrl-C in the terminal that runs it stops it as SIGTERM does,
// its clean-up included.
TEST_F(DaemonProcessTest, SigquitAndCtrlCStopTheServiceToo) {
    const struct {
        int signo;
        std::vector<std::string> last_lines;
    } cases[] = {
        {SIGQUIT,
         {"\tReceived SIGQUIT signal to stop daemon process", "\tDaemon stops its service."}},
        {SIGINT, kSigtermStopLines},
    };
    // The same fixture runs both cases; pid_ is reset by stop_with, so each start records a new
    // child.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signo);
        start();
        ASSERT_TRUE(ready());
        const int status = stop_with(c.signo);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const auto lines = log();
        ASSERT_GE(lines.size(), c.last_lines.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - c.last_lines.size(), lines.end()),
                  c.last_lines);
    }
}

TEST_F(DaemonProcessTest, AloneModeTouchesNoFileAndEndsWithItsInput) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end{fds[0]};
    UniqueFd write_end{fds[1]};
    // The child gets the pipe's read end as stdin; the parent then closes its own copy.
    start({"-slave"}, read_end.get());
    read_end.reset();

    // A request ends with an empty line, here "STATUS" then two newlines, 8 bytes.
    ASSERT_EQ(::write(write_end.get(), "STATUS\n\n", 8), 8);
    write_end.reset();  // end of input
    const auto status = wait_exit(pid_);
    pid_ = -1;
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // Nothing at all is created under the root in this mode.
    EXPECT_EQ(root_.files(), std::vector<std::string>{});
}

// Runs valmond with the given arguments and real group; one that `keeps_running` is stopped once
// its signal handling is in place. One that should end is only waited for: the leak checker
// blocks every signal while it runs at exit, which must not pass for the loop's handling.
int run_with_group(const std::vector<std::string>& args, gid_t gid, bool keeps_running) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group changes only when it differs; exit codes 99 and 98 tell a failed setgid apart
        // from a failed execv.
        if (::getgid() != gid && ::setgid(gid) != 0) {
            ::_exit(99);
        }
        std::vector<char*> argv{const_cast<char*>(VALMOND_PATH)};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(VALMOND_PATH, argv.data());
        ::_exit(98);
    }
    int status = 0;
    bool ended = false;
    // The result is not checked: after the time-out ended stays false and the SIGTERM below ends
    // the process.
    wait_until([&] {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        return ended || (keeps_running && signal_blocked(pid, SIGTERM));
    });
    // A daemon that keeps running is stopped with SIGTERM and waited for without WNOHANG.
    if (!ended) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
    }
    return status;
}

TEST_F(DaemonProcessTest, UnknownArgumentNeedsTheRootGroup) {
    // A group other than root: the test's own, or 65534 when the test runs in the root group.
    const gid_t other = ::getgid() == 0 ? 65534 : ::getgid();
    // Only root can take on a real group other than its own.
    if (::getgid() != other && ::getuid() != 0) {
        GTEST_SKIP() << "cannot change the real group";
    }
    // Refused with exit status 255, before any file under the root is created.
    const int refused = run_with_group({"-x"}, other, false);
    ASSERT_TRUE(WIFEXITED(refused));
    EXPECT_EQ(WEXITSTATUS(refused), 255);
    EXPECT_EQ(root_.files(), std::vector<std::string>{});

    // Two arguments are service mode without a check.
    const int two = run_with_group({"-x", "-y"}, other, true);
    ASSERT_TRUE(WIFEXITED(two));
    EXPECT_EQ(WEXITSTATUS(two), 0);
    EXPECT_TRUE(contains(log(), "\tDaemon startups."));
}

TEST_F(DaemonProcessTest, UnknownArgumentWithTheRootGroupStartsServiceMode) {
    if (::getgid() != 0) {
        GTEST_SKIP() << "needs the root group";
    }
    // Runs in the root group, so the same unknown argument is accepted and service mode ends
    // cleanly on SIGTERM.
    const int status = run_with_group({"-x"}, 0, true);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(contains(log(), "\tDaemon stops its service."));
}

}  // namespace
}  // namespace valmon::e2e
