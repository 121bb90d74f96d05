#include "client/halvex/core/privileged_reply.h"

#include <algorithm>
#include <array>

namespace valmon::halvex {

namespace {

constexpr std::array<std::string_view, 3> kPushHeads{"STATUS_PUSH\n", "CONFIG_PUSH\n",
                                                     "ENERGY_PUSH\n"};
constexpr std::string_view kScriptGetHead = "SCRIPT_GET\n";
constexpr std::string_view kErrorIdKey = "error_id=";

// A push, or the start of one that has not arrived whole.
bool is_push(std::string_view message) {
    for (const std::string_view head : kPushHeads) {
        if (message.starts_with(head) || (!message.empty() && head.starts_with(message))) {
            return true;
        }
    }
    return false;
}

// A script ending with a line break travels as "^\n" before the empty line, an empty one as
// nothing: until the next byte arrives, such a reply may still lack its last newline.
bool may_lack_newline(std::string_view message) {
    return message.starts_with(kScriptGetHead) &&
           (message.ends_with("^\n\n") || message.size() == kScriptGetHead.size() + 1);
}

}  // namespace

void privilegedReply::append(std::string_view bytes) {
    if (m_have_reply) {
        if (!m_decided && !bytes.empty()) {
            // Newlines right after the reply are its own; whatever follows them is not.
            const std::size_t newlines = std::min(bytes.find_first_not_of('\n'), bytes.size());
            m_reply.append(bytes.substr(0, newlines));
            m_decided = newlines < bytes.size() || m_reply.ends_with("\n\n\n");
        }
        return;
    }
    m_framer.append(bytes);
    take_messages();
}

void privilegedReply::take_messages() {
    std::string message;
    while (m_framer.next(message) == MessageFramer::Result::kMessage) {
        if (is_push(message)) {
            continue;
        }
        m_have_reply = true;
        m_decided = !m_framer.empty() || !may_lack_newline(message);
        m_reply = std::move(message);
        m_framer.clear();
        return;
    }
}

bool answers_request(std::string_view request, std::string_view reply) {
    const std::size_t name_end = request.find('\n');
    if (name_end == std::string_view::npos || !reply.ends_with(kMessageEnd) ||
        !reply.starts_with(request.substr(0, name_end + 1))) {
        return false;
    }
    // Every line ends with a newline: the reply ends with an empty line.
    for (std::size_t at = name_end + 1, end = 0; (end = reply.find('\n', at)) != reply.npos;
         at = end + 1) {
        if (reply.substr(at, end - at).starts_with(kErrorIdKey)) {
            return true;
        }
    }
    return false;
}

std::string privilegedReply::text() const {
    if (m_have_reply) {
        return m_reply;
    }
    const std::string_view rest = m_framer.pending();
    return is_push(rest) ? std::string{} : std::string{rest};
}

}  // namespace valmon::halvex
