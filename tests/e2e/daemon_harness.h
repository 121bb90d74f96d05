#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scoped_root.h"

namespace valmon::e2e {

// A temporary VALMON_ROOT, inherited by the programs the test starts, with the directories a
// real system has.
class TempRoot : public test_support::ScopedRoot {
public:
    TempRoot();

    // Every regular file or socket under the root, relative paths.
    std::vector<std::string> files() const;
};

// The log's lines without their time stamps; each must carry one.
std::vector<std::string> log_messages(const std::string& log_path);
// How many of those are `message`.
std::size_t times_logged(const std::string& log_path, std::string_view message);

// Polls until `done` holds or the time-out passes; waiting, not timing.
template <typename Pred>
bool wait_until(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds{10}) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        struct timespec ts {
            0, 5'000'000
        };
        nanosleep(&ts, nullptr);
    }
    return true;
}

// True once the process has blocked `signo` (the daemon takes its signals on its loop, so this
// says its handlers are in place).
bool signal_blocked(pid_t pid, int signo);

// The exit status of a child, waiting at most the time-out (then it is killed: nullopt).
std::optional<int> wait_exit(pid_t pid,
                             std::chrono::milliseconds timeout = std::chrono::seconds{10});

// Processes running the program file `path`, whoever started them.
std::vector<pid_t> pids_running(const std::string& path);

}  // namespace valmon::e2e
