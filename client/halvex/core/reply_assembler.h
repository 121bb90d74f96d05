#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/halvex/core/app_records.h"

namespace valmon::halvex {

// A text the long-lived channel gathers is complete when the bytes gathered so far end with
// "\n\n", wherever the reads split them. Bytes are kept as they came, so a UTF-8 character split
// between reads is decoded whole later.
inline constexpr std::size_t kMaxReplyText = 1024 * 1024;

class replyAssembler {
public:
    // Adds a chunk; returns the whole gathered text when it now ends a message, and starts over.
    // Gathering past kMaxReplyText without an end drops everything gathered (a stream that never
    // ends a message must not grow without bound); `dropped()` then counts it.
    std::optional<std::string> append(std::string_view chunk);
    void clear() { m_text.clear(); }
    std::size_t size() const { return m_text.size(); }
    std::size_t dropped() const { return m_dropped; }

private:
    std::string m_text;
    std::size_t m_dropped{0};
};

// Which refresh routine a parsed message goes to, by its kind, and only when the result is 1 (a
// failed SETUP goes nowhere).
enum class refresh_routine { none, summary, configuration, version, energy };
refresh_routine dispatch_for(int result, response_kind kind);

class ipcProtocol;
// Takes in every message of a whole text in text order: each is parsed into the records and
// handed to `route` with its routine before the next is parsed, so one read holding a reply and
// pushes shows all of them, and a failed SETUP refuses only itself.
void dispatch_messages(ipcProtocol& protocol, std::string_view text,
                       const std::function<void(refresh_routine, response_kind)>& route);

}  // namespace valmon::halvex
