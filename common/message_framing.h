#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace valmon {

// Every protocol message ends with an empty line, and no message holds one anywhere else.
inline constexpr std::string_view kMessageEnd = "\n\n";
// The largest request a daemon channel takes, its "\n\n" included, where no hook script comes:
// on the user socket, open to every local user, and on the alone-mode pipe. Root's socket takes
// a script, up to kMaxScriptRequestSize.
inline constexpr std::size_t kMaxRequestSize = 256 * 1024;

// Gathers the bytes of a stream and cuts them into whole messages. A message ends at its first
// "\n\n" (with any newlines already received right after it), wherever the reads happened to
// split the stream.
class MessageFramer {
public:
    enum class Result {
        kNone,      // no whole message yet
        kMessage,   // one message taken
        kOverflow,  // the first message, whole or not, is longer than the limit; nothing taken
    };

    explicit MessageFramer(std::size_t limit = std::numeric_limits<std::size_t>::max())
        : limit_{limit} {}

    void append(std::string_view bytes);
    // Moves the first whole message, its "\n\n" included, into `message`.
    Result next(std::string& message);
    void clear();
    // Bytes held that belong to no message taken yet.
    std::size_t size() const { return buffer_.size() - head_; }
    bool empty() const { return size() == 0; }
    // Those bytes.
    std::string_view pending() const { return std::string_view{buffer_}.substr(head_); }

private:
    std::size_t limit_;
    std::string buffer_;
    std::size_t head_{0};  // start of the first message not yet taken
    std::size_t scan_{0};  // where the search for "\n\n" resumes; nothing before it ends one
};

}  // namespace valmon
