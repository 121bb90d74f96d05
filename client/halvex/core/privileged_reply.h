#pragma once

#include <string>
#include <string_view>

#include "common/message_framing.h"

namespace valmon::halvex {

// What a privileged relay sends back for one request, cut into messages: the first message
// that is not a push is the reply; pushes the daemon added to the connection before or after
// it are dropped, and so is anything after it.
class privilegedReply {
public:
    void append(std::string_view bytes);
    // The reply has arrived and its end is decided.
    bool complete() const { return m_have_reply && m_decided; }
    // The reply has arrived, but a last newline of a script may still be on its way.
    bool undecided() const { return m_have_reply && !m_decided; }
    // The reply; without one, what arrived of a message that is not a push.
    std::string text() const;

private:
    void take_messages();

    MessageFramer m_framer;
    std::string m_reply;
    bool m_have_reply{false};
    bool m_decided{false};
};

// A reply that answers a request: one whole message (its empty line arrived) named as the
// request is, with the error id the daemon ends every such reply with. A reply cut off on its
// way, or text that is no such reply, confirms nothing.
bool answers_request(std::string_view request, std::string_view reply);

}  // namespace valmon::halvex
