#include "platform/runloop/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/runloop/unique_fd.h"

namespace valmon::runloop {
namespace {

// What the child does between fork and exec, all of it worked out before the fork: only
// async-signal-safe calls run in the child.
struct ChildPlan {
    char* const* argv{nullptr};
    // The descriptor to put at 0, 1, 2 and kPassedFd; -1 leaves that number as it is.
    std::array<int, kPassedFd + 1> sources{-1, -1, -1, -1};
    int close_from{3};  // every descriptor from here up is closed
    bool own_process_group{false};
    int gate{-1};   // one byte read from it lets the program start
    int error{-1};  // close-on-exec: a failure before or in the exec is written to it
    // The parent's ends of both: closed first, so that the parent's end is seen.
    std::array<int, 2> parent_ends{-1, -1};
};

[[noreturn]] void fail_in_child(int error_fd) {
    const int error = errno;
    if (error_fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(error_fd, &error, sizeof error);
    }
    ::_exit(127);
}

// Whatever the parent blocked, ignored or handled (the daemon ignores SIGPIPE, the loop blocks
// the signals it serves), the program starts with an empty mask and default dispositions.
void reset_signals() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int signo = 1; signo < NSIG; ++signo) {
        ::sigaction(signo, &default_action, nullptr);  // refused for SIGKILL and the like
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool await_gate(int gate) {
    char go = 0;
    ssize_t n = -1;
    do {
        n = ::read(gate, &go, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

[[noreturn]] void run_child(const ChildPlan& plan) {
    for (const int fd : plan.parent_ends) {
        ::close(fd);
    }
    reset_signals();
    if (plan.own_process_group) {
        ::setpgid(0, 0);
    }
    if (!await_gate(plan.gate)) {
        ::_exit(127);  // the parent went away before it let the program start
    }
    // Above every number a source goes to, so that no dup2 lands on it.
    int error_fd = plan.error;
    if (error_fd <= kPassedFd) {
        error_fd = ::fcntl(error_fd, F_DUPFD_CLOEXEC, kPassedFd + 1);
        if (error_fd < 0) {
            fail_in_child(-1);
        }
    }
    for (int target = 0; target <= kPassedFd; ++target) {
        const int source = plan.sources[target];
        // A descriptor already in place only loses its close-on-exec flag.
        if (source >= 0 &&
            (source == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(source, target)) < 0) {
            fail_in_child(error_fd);
        }
    }
    for (int fd = plan.close_from; fd < error_fd; ++fd) {
        ::close(fd);
    }
    ::closefrom(std::max(plan.close_from, error_fd + 1));
    ::execve(plan.argv[0], plan.argv, environ);
    fail_in_child(error_fd);
}

// The child's exec failure, as the error number it wrote; nullopt once the exec closed the pipe.
std::optional<int> child_failure(int error_read) {
    int error = 0;
    ssize_t n = -1;
    do {
        n = ::read(error_read, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof error) ? std::optional{error} : std::nullopt;
}

bool acceptable(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty() || argv.front().front() != '/') {
        return false;
    }
    // An embedded NUL would silently cut an argument short.
    for (const std::string& arg : argv) {
        if (arg.find('\0') != std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<pid_t> spawn_process(const std::vector<std::string>& argv,
                                   const SpawnOptions& options) {
    if (!acceptable(argv)) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ChildPlan plan{.argv = args.data(), .own_process_group = options.own_process_group};

    const std::array<int, 3> streams{options.stdin_fd, options.stdout_fd, options.stderr_fd};
    // A stream given as another of 0..2 could be overwritten by an earlier dup2 in the child;
    // such a stream goes through a copy above 2.
    std::array<UniqueFd, 3> copies;
    for (int target = 0; target < 3; ++target) {
        int fd = streams[target];
        if (fd >= 0 && fd <= 2 && fd != target) {
            copies[target].reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
            if (!copies[target]) {
                return std::nullopt;
            }
            fd = copies[target].get();
        }
        plan.sources[target] = fd;
    }
    // Below the passed fd's number the streams' dup2 could overwrite it: it goes through a copy
    // above.
    UniqueFd passed_copy;
    if (options.passed_fd >= 0) {
        int fd = options.passed_fd;
        if (fd < kPassedFd) {
            passed_copy.reset(fcntl(fd, F_DUPFD_CLOEXEC, kPassedFd + 1));
            if (!passed_copy) {
                return std::nullopt;
            }
            fd = passed_copy.get();
        }
        plan.sources[kPassedFd] = fd;
    }
    // The daemon's sockets and device fds are not the program's business.
    plan.close_from = options.passed_fd >= 0 ? kPassedFd + 1 : 3;

    // A socket, so that releasing a child that was killed meanwhile raises no SIGPIPE.
    int gate[2];
    int error_pipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) {
        return std::nullopt;
    }
    UniqueFd gate_read{gate[0]};
    UniqueFd gate_write{gate[1]};
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    UniqueFd error_read{error_pipe[0]};
    UniqueFd error_write{error_pipe[1]};
    plan.gate = gate_read.get();
    plan.error = error_write.get();
    plan.parent_ends = {gate_write.get(), error_read.get()};

    // No handler of the parent may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0) {
        run_child(plan);
    }
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        errno = fork_error;
        return std::nullopt;
    }
    gate_read.reset();
    error_write.reset();
    if (options.own_process_group) {
        ::setpgid(pid, pid);  // the child does the same: the group stands whichever runs first
    }
    if (options.before_start) {
        options.before_start(pid);
    }
    ::send(gate_write.get(), "", 1, MSG_NOSIGNAL);
    gate_write.reset();
    // The program's own exec failure comes back here too (a missing interpreter, no right to
    // run it), as the error number.
    if (const auto error = child_failure(error_read.get())) {
        wait_process(pid);
        errno = *error;
        return std::nullopt;
    }
    return pid;
}

std::optional<int> wait_process(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;  // would wait for any child, or a whole group
    }
    int status = 0;
    for (;;) {
        const pid_t reaped = waitpid(pid, &status, 0);
        if (reaped == pid) {
            return status;
        }
        if (reaped < 0 && errno == EINTR) {
            continue;
        }
        return std::nullopt;
    }
}

std::optional<int> run_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    const auto pid = spawn_process(argv, options);
    if (!pid) {
        return std::nullopt;
    }
    return wait_process(*pid);
}

bool exited_ok(int wait_status) {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

}  // namespace valmon::runloop
