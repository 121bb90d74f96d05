#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace valmon::e2e {

// A temporary VALMON_ROOT with the directories a real system has; removed at the end.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& absolute) const { return path_ + absolute; }
    // Every regular file or socket under the root, relative paths.
    std::vector<std::string> files() const;

private:
    std::string path_;
};

// Lines of a text file; empty when it is missing.
std::vector<std::string> read_lines(const std::string& path);
// The log's lines without their time stamps; each must carry one.
std::vector<std::string> log_messages(const std::string& log_path);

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

}  // namespace valmon::e2e
