#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runloop/unique_fd.h"
#include "tests/e2e/message_reader.h"

namespace valmon::e2e {

// A child process whose standard input and output are pipes held by the test: it writes
// requests and reads the messages that come back, waiting on readiness, never on the clock.
class PipedChild {
public:
    PipedChild() = default;
    ~PipedChild();  // a child still running is killed
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // Starts argv[0]; standard input is a pipe unless `stdin_fd` names another descriptor.
    bool start(const std::vector<std::string>& argv, int stdin_fd = -1);
    bool write(std::string_view text);
    void close_input();
    // The next whole message the child writes; nullopt when its output ends first or the
    // time-out passes.
    std::optional<std::string> next_message(
        std::chrono::milliseconds timeout = std::chrono::seconds{10});
    // Reads until the child's output ends; false on time-out. Whole messages read meanwhile
    // stay for next_message.
    bool output_ends(std::chrono::milliseconds timeout = std::chrono::seconds{10});
    // Exit status (WEXITSTATUS); nullopt when it did not exit by itself in time.
    std::optional<int> exit_status(std::chrono::milliseconds timeout = std::chrono::seconds{10});
    pid_t pid() const { return pid_; }

private:
    pid_t pid_{-1};
    runloop::UniqueFd input_;
    runloop::UniqueFd output_;
    MessageReader reader_;
};

// Waits until something listens on the socket at `path` (its file alone is not enough: it
// exists a moment before the daemon listens).
bool wait_for_listener(const std::string& path,
                       std::chrono::milliseconds timeout = std::chrono::seconds{10});

}  // namespace valmon::e2e
