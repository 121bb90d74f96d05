#include "tools/installer/installer_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/runloop/fd_write.h"
#include "platform/runloop/unique_fd.h"
#include "tools/installer/stop_signals.h"

namespace valmon::installer {

namespace {

constexpr int kExitFailure = 1;

volatile sig_atomic_t g_worker = 0;

void pass_on(int signal) {
    if (g_worker > 0) {
        ::kill(g_worker, signal);
    }
}

[[noreturn]] void run_worker(const std::function<int()>& work, int output) {
    const runloop::UniqueFd nothing{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    if (::setsid() < 0 || !nothing || ::dup2(nothing.get(), STDIN_FILENO) < 0 ||
        ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0) {
        std::_Exit(kExitFailure);
    }
    catch_stop_signals();
    unblock_stop_signals();
    std::exit(work());
}

// The child's output until every writer has closed it.
void copy_output(int from) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        runloop::write_all(STDERR_FILENO, std::string_view(buffer.data(), std::size_t(n)));
    }
}

int exit_status_of(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return kExitFailure;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int run_in_own_session(const std::function<int()>& work) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        std::perror("installer: pipe");
        return kExitFailure;
    }
    runloop::UniqueFd read_end{ends[0]};
    runloop::UniqueFd write_end{ends[1]};
    std::fflush(nullptr);
    // A stop that comes before either process has its handlers waits for them, instead of ending
    // the front while the worker goes on unseen.
    block_stop_signals();
    const pid_t child = ::fork();
    if (child < 0) {
        unblock_stop_signals();
        std::perror("installer: fork");
        return kExitFailure;
    }
    if (child == 0) {
        // The read end stays open here (close-on-exec): the pipe has a reader while this lives.
        run_worker(work, write_end.get());
    }
    g_worker = child;
    handle_stop_signals(pass_on);
    unblock_stop_signals();
    write_end.reset();
    copy_output(read_end.get());
    return exit_status_of(child);
}

}  // namespace valmon::installer
