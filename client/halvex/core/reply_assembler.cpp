/*
 * Gathers the channel's reads into whole texts and routes each parsed message to a refresh
 * routine. append() returns a text once it ends with a blank line. dispatch_messages() splits that
 * text, parses each message through the protocol, and passes the routine picked by dispatch_for()
 * to the caller's callback.
 */
#include "client/halvex/core/reply_assembler.h"

#include <utility>

#include "client/halvex/core/ipc_protocol.h"

namespace valmon::halvex {

std::optional<std::string> replyAssembler::append(std::string_view chunk) {
    m_text.append(chunk);
    // The whole text is looked at, not the chunk: the closing blank line may come in a read of
    // its own.
    if (m_text.ends_with("\n\n")) {
        // std::exchange returns the text and empties the buffer for the next message in one step.
        return std::exchange(m_text, std::string{});
    }
    // Checked only when no message ended, so a complete text over the limit is still returned. An
    // unfinished text of 1 MiB plus one byte is dropped and counted.
    if (m_text.size() > kMaxReplyText) {
        m_text.clear();
        ++m_dropped;
    }
    return std::nullopt;
}

refresh_routine dispatch_for(int result, response_kind kind) {
    if (result != 1) {
        return refresh_routine::none;
    }
    switch (kind) {
        case RESPONSE_STATUS:
        case RESPONSE_STATUS_PUSH:
            return refresh_routine::summary;
        case RESPONSE_CONFIG:
        case RESPONSE_CONFIG_PUSH:
            return refresh_routine::configuration;
        case RESPONSE_VERSION:
            return refresh_routine::version;
        case RESPONSE_ENERGY:
        case RESPONSE_ENERGY_PUSH:
            return refresh_routine::energy;
        case RESPONSE_NONE:
        case RESPONSE_SETUP:
            break;
    }
    return refresh_routine::none;
}

void dispatch_messages(ipcProtocol& protocol, std::string_view text,
                       const std::function<void(refresh_routine, response_kind)>& route) {
    for (const std::string_view message : split_messages(text)) {
        response_kind kind = RESPONSE_NONE;
        const int result = protocol.parseDaemonResponse(message, kind);
        // route is called for every message, with none when parsing failed, so the caller sees
        // each kind even when nothing refreshes.
        route(dispatch_for(result, kind), kind);
    }
}

}  // namespace valmon::halvex
