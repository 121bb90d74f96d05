/*
 * Tests spawn_process, run_process and wait_process by running real programs and checking what
 * they print through a pipe. They cover how programs end, argv that is refused, arguments passed
 * verbatim, which fds a child gets, process groups, the before_start hook and the signal state a
 * child starts with. output_of spawns with stdout on a pipe, closes the parent's write end, reads
 * to end of file and then waits.
 */
#include "platform/runloop/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/process_group.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::runloop {
namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Close-on-exec, so a pipe end reaches a child only when it is named in SpawnOptions.
Pipe make_pipe() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    return Pipe{UniqueFd{fds[0]}, UniqueFd{fds[1]}};
}

// Reads until end of file or an error; every write end must be closed first or this blocks.
std::string read_all(int fd) {
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Runs the program with its standard output on a pipe; what it wrote, and its wait status.
std::pair<std::string, std::optional<int>> output_of(const std::vector<std::string>& argv,
                                                     SpawnOptions options = {}) {
    Pipe out = make_pipe();
    options.stdout_fd = out.write.get();
    const auto pid = spawn_process(argv, options);
    // Closed right after spawning, so end of file comes once the child and anything it started
    // have closed their copies.
    out.write.reset();
    if (!pid) {
        return {"", std::nullopt};
    }
    std::string text = read_all(out.read.get());
    return {text, wait_process(*pid)};
}

TEST(ProcessTest, ReportsHowTheProgramEnded) {
    const auto ok = run_process({"/bin/true"});
    ASSERT_TRUE(ok);
    EXPECT_TRUE(exited_ok(*ok));

    const auto three = run_process({"/bin/sh", "-c", "exit 3"});
    ASSERT_TRUE(three);
    EXPECT_FALSE(exited_ok(*three));
    ASSERT_TRUE(WIFEXITED(*three));
    EXPECT_EQ(WEXITSTATUS(*three), 3);

    // The shell kills itself with SIGTERM, so the status shows a signal, not an exit code.
    const auto killed = run_process({"/bin/sh", "-c", "kill -TERM $$"});
    ASSERT_TRUE(killed);
    EXPECT_FALSE(exited_ok(*killed));
    ASSERT_TRUE(WIFSIGNALED(*killed));
    EXPECT_EQ(WTERMSIG(*killed), SIGTERM);
}

TEST(ProcessTest, RefusesWhatCannotBeStarted) {
    // Each case must fail in spawn_process itself: empty argv, an empty or relative program, a
    // missing path, a directory, and an argument with an embedded NUL, which a C string argument
    // cannot hold.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"true"},  // not an absolute path: no search, no shell
        {"/nonexistent/program"},
        {"/tmp"},  // not executable
        {"/bin/echo", std::string("a\0b", 3)},
    };
    for (const auto& argv : cases) {
        SCOPED_TRACE(argv.empty() ? "(empty)" : argv.back());
        EXPECT_FALSE(spawn_process(argv));
        EXPECT_FALSE(run_process(argv));
    }
    // -1 and 0 are not single pids, and getpid() is not a child of this process.
    EXPECT_FALSE(wait_process(-1));
    EXPECT_FALSE(wait_process(0));
    EXPECT_FALSE(wait_process(getpid()));  // not a child
}

// printf with %s| prints each argument followed by |, so any shell expansion, splitting or quoting
// would change the text.
TEST(ProcessTest, PassesArgumentsVerbatimWithoutAShell) {
    const std::vector<std::string> args = {"a b",       "$HOME",     "; echo injected", "*",
                                           "'quoted'",  "",          "back\\slash",     "x\ny",
                                           "$(id)`id`", "> /tmp/out"};
    std::vector<std::string> argv = {"/usr/bin/printf", "%s|"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string expected;
    for (const std::string& arg : args) {
        expected += arg + "|";
    }

    const auto [text, status] = output_of(argv);
    ASSERT_TRUE(status);
    EXPECT_TRUE(exited_ok(*status));
    EXPECT_EQ(text, expected);
}

TEST(ProcessTest, ConnectsTheGivenStreams) {
    Pipe in = make_pipe();
    Pipe err = make_pipe();
    ASSERT_EQ(write(in.write.get(), "hello\n", 6), 6);
    in.write.reset();

    SpawnOptions options;
    options.stdin_fd = in.read.get();
    options.stderr_fd = err.write.get();
    const auto [text, status] = output_of({"/bin/sh", "-c", "cat; echo oops >&2"}, options);
    err.write.reset();

    ASSERT_TRUE(status);
    EXPECT_TRUE(exited_ok(*status));
    EXPECT_EQ(text, "hello\n");
    EXPECT_EQ(read_all(err.read.get()), "oops\n");
}

TEST(ProcessTest, ChildGetsOnlyTheStandardStreams) {
    Pipe leak = make_pipe();
    // Without close-on-exec, as an fd opened carelessly elsewhere in the process would be.
    UniqueFd inheritable{dup2(leak.write.get(), 57)};
    ASSERT_TRUE(inheritable);

    // The shell checks fd 57, which it would have inherited had spawn not closed it.
    const auto [text, status] =
        output_of({"/bin/sh", "-c", "test -e /proc/self/fd/57 && echo leaked || echo closed"});
    ASSERT_TRUE(status);
    EXPECT_EQ(text, "closed\n");
}

// The file the parent opened, not whatever its path names by then, and nothing else.
TEST(ProcessTest, PassesTheGivenFdAsFdThree) {
    // mkostemp fills in the XXXXXX and opens close-on-exec; after unlink the contents can only be
    // reached through the open fd.
    char path[] = "/tmp/passed-XXXXXX";
    UniqueFd file{mkostemp(path, O_CLOEXEC)};
    ASSERT_TRUE(file);
    ASSERT_EQ(write(file.get(), "echo from the opened file\n", 26), 26);
    ASSERT_EQ(unlink(path), 0);
    Pipe leak = make_pipe();
    UniqueFd inheritable{dup2(leak.write.get(), 57)};
    ASSERT_TRUE(inheritable);

    const auto run_passing = [](int fd) {
        const auto [text, status] = output_of(
            {"/bin/sh", "-c", ". /dev/fd/3; test -e /proc/self/fd/57 && echo leaked || true"},
            {.passed_fd = fd});
        ASSERT_TRUE(status);
        EXPECT_EQ(text, "from the opened file\n");
    };
    run_passing(file.get());
    if (file.get() == 3) {
        return;  // that was fd 3 already, close-on-exec: the case below
    }
    // Moved to fd 3, close-on-exec; whatever fd 3 was is put back afterwards.
    UniqueFd saved{fcntl(3, F_DUPFD_CLOEXEC, 10)};
    // Passing fd 3 itself checks that spawn keeps it open in the child although this copy is
    // close-on-exec.
    ASSERT_EQ(dup3(file.get(), 3, O_CLOEXEC), 3);
    run_passing(3);
    if (saved) {
        dup3(saved.get(), 3, O_CLOEXEC);
    } else {
        close(3);
    }
}

TEST(ProcessTest, ChildMayLeadItsOwnProcessGroup) {
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own);
        // Field 5 of /proc/PID/stat is the process group; the shell's differs from the test's only
        // when it leads its own group.
        const auto [text, status] =
            output_of({"/bin/sh", "-c", "cut -d' ' -f5 /proc/$$/stat"}, {.own_process_group = own});
        ASSERT_TRUE(status);
        EXPECT_EQ(std::stoi(text) != getpgrp(), own) << text;
    }
}

// What the parent puts in place before the program starts is there when it runs; a parent that
// dies first never lets it start.
TEST(ProcessTest, TheProgramStartsOnlyOnceTheParentLetsIt) {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("process-test-" + std::to_string(getpid()));
    std::filesystem::create_directory(dir);
    const std::string marker = dir + "/in-place";
    pid_t given = -1;
    const auto [text, status] =
        output_of({"/bin/sh", "-c", "test -e '" + marker + "' && echo \"$$\""},
                  {.before_start = [&](pid_t pid) {
                      given = pid;
                      std::ofstream{marker};
                  }});
    ASSERT_TRUE(status);
    EXPECT_EQ(text, std::to_string(given) + "\n");

    const std::string ran = dir + "/ran";
    Pipe report = make_pipe();
    // An intermediate process whose hook reports the pid and exits before the program may start;
    // the shell would create ran if it ever ran.
    const pid_t parent = fork();
    if (parent == 0) {
        spawn_process({"/bin/sh", "-c", "echo > '" + ran + "'"}, {.before_start = [&](pid_t pid) {
                          [[maybe_unused]] const auto n =
                              write(report.write.get(), &pid, sizeof pid);
                          _exit(0);
                      }});
        _exit(1);
    }
    report.write.reset();
    pid_t orphan = -1;
    ASSERT_EQ(read(report.read.get(), &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
    ASSERT_TRUE(wait_process(parent).has_value());
    // Another's now: gone, or a zombie waiting for whoever inherited it.
    const auto gone = [orphan] {
        const auto stat = read_process_stat(orphan);
        return !stat || stat->state == 'Z';
    };
    // Polls up to 1000 times at 10 ms, about ten seconds in all.
    for (int tries = 0; tries < 1000 && !gone(); ++tries) {
        usleep(10'000);
    }
    EXPECT_TRUE(gone());
    EXPECT_FALSE(std::filesystem::exists(ran));
    std::filesystem::remove_all(dir);
}

// A signal set line of /proc/PID/status ("SigBlk:\t0000000000010000"), bit n-1 for signal n.
std::optional<std::uint64_t> signal_bits(const std::string& status, const std::string& key) {
    const auto at = status.find("\n" + key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(status.substr(at + key.size() + 1), nullptr, 16);
}

// The parent blocks and ignores signals as the daemon and its loop do.
class ChildSignalStateTest : public ::testing::Test {
protected:
    // TearDown restores the saved mask and dispositions in reverse order, so the tests that follow
    // see the old state.
    void SetUp() override {
        sigset_t block;
        sigemptyset(&block);
        for (const int signo : {SIGTERM, SIGCHLD, SIGUSR1, SIGHUP}) {
            sigaddset(&block, signo);
        }
        ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &saved_mask_), 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved_pipe_), 0);
        ASSERT_EQ(sigaction(SIGUSR2, &ignore, &saved_usr2_), 0);
    }
    void TearDown() override {
        sigaction(SIGUSR2, &saved_usr2_, nullptr);
        sigaction(SIGPIPE, &saved_pipe_, nullptr);
        sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    }

private:
    sigset_t saved_mask_{};
    struct sigaction saved_pipe_ {};
    struct sigaction saved_usr2_ {};
};

TEST_F(ChildSignalStateTest, ChildStartsWithEmptyMaskAndDefaultDispositions) {
    // Blocked masks and ignored dispositions survive exec, so cat's status shows the state the
    // spawned shell started with.
    const auto [text, status] = output_of({"/bin/sh", "-c", "exec cat /proc/self/status"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(exited_ok(*status));
    const auto blocked = signal_bits(text, "SigBlk:");
    const auto ignored = signal_bits(text, "SigIgn:");
    ASSERT_TRUE(blocked && ignored) << text;
    EXPECT_EQ(*blocked, 0u);
    // glibc keeps its own two internal signals (32 and 33) to itself; every signal a program can
    // know of starts with its default disposition.
    constexpr std::uint64_t kGlibcInternal = (1ull << 31) | (1ull << 32);
    EXPECT_EQ(*ignored & ~kGlibcInternal, 0u);
}

// With the read end closed, echo's write raises SIGPIPE; the child dies of it only if the parent's
// SIG_IGN was reset to the default for it.
TEST_F(ChildSignalStateTest, ChildDiesOfSigpipe) {
    Pipe out = make_pipe();
    out.read.reset();
    SpawnOptions options;
    options.stdout_fd = out.write.get();
    const auto status = run_process({"/bin/sh", "-c", "exec echo into the void"}, options);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGPIPE);
}

}  // namespace
}  // namespace valmon::runloop
