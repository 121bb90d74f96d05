// The long-lived channel's reader: chunks gathered into whole texts, and every message of a text
// parsed and handed to its refresh routine in text order.
#include "client/halvex/core/reply_assembler.h"
#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "client/halvex/ui/reply_dispatch.h"

namespace valmon::halvex {

void halvexAppDelegate::pipeReadNotify() {
    utility::instance().printLog("=== enter pipe Read NSNotification ===");
    const QByteArray chunk = m_pipeipc.takeAvailable();
    // Nothing at end of stream: the terminated notification takes over.
    if (chunk.isEmpty()) {
        return;
    }
    readResponseChunk(chunk);
    m_pipeipc.enableDataNotify();
}

void halvexAppDelegate::readResponseChunk(const QByteArray& chunk) {
    const std::optional<std::string> text = m_pipeipc.appendResponse(chunk);
    if (!text) {
        return;
    }
    dispatch_messages(m_ipc_protocol, *text, [this](refresh_routine routine, response_kind kind) {
        dispatch_reply(*this, routine, kind);
    });
    m_pipeipc.resetResonse();
    // Kept as it arrives: a session that ends without closing the window keeps it too.
    storeUpsproperties();
}

}  // namespace valmon::halvex
