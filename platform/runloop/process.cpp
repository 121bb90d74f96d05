#include "platform/runloop/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/runloop/unique_fd.h"

namespace valmon::runloop {
namespace {

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) {
            posix_spawnattr_destroy(&attr_);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // Whatever the parent blocked or ignored (the daemon ignores SIGPIPE, the loop blocks the
    // signals it serves), the program starts with an empty mask and default dispositions.
    bool reset_signals() {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        flags_ |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        return ok_ && posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
               posix_spawnattr_setflags(&attr_, flags_) == 0;
    }
    bool own_process_group() {
        flags_ |= POSIX_SPAWN_SETPGROUP;
        return ok_ && posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
               posix_spawnattr_setflags(&attr_, flags_) == 0;
    }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    short flags_{0};
    bool ok_{false};
};

class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool dup2(int fd, int target) {
        return ok_ && posix_spawn_file_actions_adddup2(&actions_, fd, target) == 0;
    }
    bool close_from(int lowest) {
        return ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, lowest) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_{false};
};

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

    SpawnAttributes attributes;
    if (!attributes.reset_signals() ||
        (options.own_process_group && !attributes.own_process_group())) {
        return std::nullopt;
    }

    FileActions actions;
    const std::array<int, 3> streams{options.stdin_fd, options.stdout_fd, options.stderr_fd};
    // A stream given as another of 0..2 could be overwritten by an earlier dup2 in the child;
    // such a stream goes through a copy above 2.
    std::array<UniqueFd, 3> copies;
    for (int target = 0; target < 3; ++target) {
        int fd = streams[target];
        if (fd < 0) {
            continue;
        }
        if (fd <= 2 && fd != target) {
            copies[target].reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
            if (!copies[target]) {
                return std::nullopt;
            }
            fd = copies[target].get();
        }
        if (!actions.dup2(fd, target)) {
            return std::nullopt;
        }
    }
    // Below the passed fd's number the streams' dup2 could overwrite it, and a dup2 onto itself
    // would leave it close-on-exec: it goes through a copy above.
    UniqueFd passed_copy;
    if (options.passed_fd >= 0) {
        int fd = options.passed_fd;
        if (fd <= kPassedFd) {
            passed_copy.reset(fcntl(fd, F_DUPFD_CLOEXEC, kPassedFd + 1));
            if (!passed_copy) {
                return std::nullopt;
            }
            fd = passed_copy.get();
        }
        if (!actions.dup2(fd, kPassedFd)) {
            return std::nullopt;
        }
    }
    // The daemon's sockets and device fds are not the program's business.
    if (!actions.close_from(options.passed_fd >= 0 ? kPassedFd + 1 : 3)) {
        return std::nullopt;
    }

    pid_t pid = -1;
    // The program's own exec failure comes back here too (a missing interpreter, no right to
    // run it), as the error number.
    const int error =
        posix_spawn(&pid, args.front(), actions.get(), attributes.get(), args.data(), environ);
    if (error != 0) {
        errno = error;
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
