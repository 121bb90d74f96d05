#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace valmon::runloop {

// The descriptor a child finds `SpawnOptions::passed_fd` under.
inline constexpr int kPassedFd = 3;

// Standard streams of a child; -1 keeps the parent's.
struct SpawnOptions {
    int stdin_fd{-1};
    int stdout_fd{-1};
    int stderr_fd{-1};
    // Handed to the child as kPassedFd, so that it can run the very file the parent opened
    // ("/dev/fd/3"); -1 for none.
    int passed_fd{-1};
    // The child leads a process group of its own, so that whatever it starts can be ended
    // with it (kill of the negated pid).
    bool own_process_group{false};
    // Called in the parent with the child's pid once the child exists (leading its group, when
    // it has one of its own) and before the program starts: the child waits until it returns,
    // and never starts the program when the parent dies first. For what must be in place
    // before the program can run.
    std::function<void(pid_t)> before_start{};
};

// Starts argv[0] with the argument vector, never through a shell. The child gets an empty signal
// mask and default dispositions (SIGPIPE included), whatever the parent blocked or ignored.
// nullopt with errno set when it could not start, the program's exec failure included (the
// child is reaped then).
std::optional<pid_t> spawn_process(const std::vector<std::string>& argv,
                                   const SpawnOptions& options = {});

// Blocks until that child ends; its wait status, or nullopt when it cannot be waited for.
std::optional<int> wait_process(pid_t pid);

// spawn_process then wait_process.
std::optional<int> run_process(const std::vector<std::string>& argv,
                               const SpawnOptions& options = {});

// True when the wait status says the program exited with status 0.
bool exited_ok(int wait_status);

}  // namespace valmon::runloop
