#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace valmon::runloop {

// Standard streams of a child; -1 keeps the parent's.
struct SpawnOptions {
    int stdin_fd{-1};
    int stdout_fd{-1};
    int stderr_fd{-1};
};

// Starts argv[0] with the argument vector, never through a shell. The child gets an empty signal
// mask and default dispositions (SIGPIPE included), whatever the parent blocked or ignored.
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
