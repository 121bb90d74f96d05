#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/message_framing.h"

namespace valmon::e2e {

// Whole protocol messages from a descriptor that the owner holds (a socket or a pipe), waiting
// on readiness until a deadline, never sleeping on the clock.
class MessageReader {
public:
    // Forgets what was read and that the stream ended, for a new descriptor.
    void reset();
    // The next whole message; nullopt when the stream ends first or the time-out passes.
    std::optional<std::string> next(int fd, std::chrono::milliseconds timeout);
    // Reads until the stream ends; false on time-out. Whole messages read meanwhile stay for
    // `next` unless `discard` is set (a flood that would not fit).
    bool until_end(int fd, std::chrono::milliseconds timeout, bool discard = false);

private:
    // One read within the deadline; false at the end of the stream, on error or time-out.
    bool read_some(int fd, std::chrono::steady_clock::time_point deadline);

    MessageFramer framer_;
    bool ended_{false};
};

}  // namespace valmon::e2e
