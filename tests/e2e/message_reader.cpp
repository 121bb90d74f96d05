/*
 * Turns raw reads from a caller-owned descriptor into whole messages through a MessageFramer.
 * `next` and `until_end` each turn their timeout into one deadline that every poll and read
 * shares. `ended_` latches at end of stream, making later reads return false at once until
 * `reset`.
 */
#include "tests/e2e/message_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cstddef>

namespace valmon::e2e {

void MessageReader::reset() {
    framer_.clear();
    ended_ = false;
}

bool MessageReader::read_some(int fd, std::chrono::steady_clock::time_point deadline) {
    if (ended_) {
        return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    // A deadline already past skips poll. A poll time-out or error returns false without setting
    // `ended_`, so a later call may still read.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        ended_ = true;  // the end of the stream, or a reset: either way nothing more comes
        return false;
    }
    framer_.append({buffer, static_cast<std::size_t>(n)});
    return true;
}

std::optional<std::string> MessageReader::next(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string message;
    // Messages already framed are returned before any read.
    while (framer_.next(message) != MessageFramer::Result::kMessage) {
        if (!read_some(fd, deadline)) {
            return std::nullopt;
        }
    }
    return message;
}

bool MessageReader::until_end(int fd, std::chrono::milliseconds timeout, bool discard) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (read_some(fd, deadline)) {
        if (discard) {
            framer_.clear();
        }
    }
    // True only once the stream ended within the deadline.
    return ended_;
}

}  // namespace valmon::e2e
