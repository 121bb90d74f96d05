#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/message_framing.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::measure {

// A blocking connection to a daemon socket, held as an application holds one: requests out,
// whole messages in.
class IpcConnection {
public:
    // nullopt when the socket is not there or refuses.
    static std::optional<IpcConnection> connect(const std::string& socket_path);
    // Connected by a child running as `uid`, so that the daemon counts it as that user's (root
    // only).
    static std::optional<IpcConnection> connect_as(uid_t uid, const std::string& socket_path);

    bool send(std::string_view request);
    // The next whole message, "\n\n" included; nullopt at the end of the stream, on an error or
    // when nothing whole came within the time-out.
    std::optional<std::string> next_message(std::chrono::milliseconds timeout);
    // The next message that is not a push; pushes before it are counted and dropped.
    std::optional<std::string> next_reply(std::chrono::milliseconds timeout);

    std::size_t pushes_skipped() const { return pushes_skipped_; }

private:
    explicit IpcConnection(runloop::UniqueFd fd) : fd_{std::move(fd)} {}

    runloop::UniqueFd fd_;
    MessageFramer framer_;
    std::size_t pushes_skipped_{0};
};

// A push names itself "<NAME>_PUSH" on its first line.
bool is_push(std::string_view message);
// Whether the message holds that whole line.
bool has_line(std::string_view message, std::string_view line);

}  // namespace valmon::measure
