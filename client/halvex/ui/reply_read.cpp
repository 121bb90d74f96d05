// The long-lived channel's reader: chunks gathered into whole texts, each parsed and dispatched
// once.
#include "client/halvex/core/energy_request_queue.h"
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
    // A text may answer several of the chart's requests and is dispatched once: the chart learns
    // first how many it answered, whichever routine the text then goes to.
    m_plotViewControl.repliesReceived(count_period_replies(*text));
    response_kind kind = RESPONSE_NONE;
    const int result = m_ipc_protocol.parseDaemonResponse(*text, kind);
    switch (dispatch_for(result, kind)) {
        case refresh_routine::summary:
            update_summary(*this, kind);
            break;
        case refresh_routine::configuration:
            update_configuration(*this, kind);
            break;
        case refresh_routine::version:
            update_version(*this, kind);
            break;
        case refresh_routine::energy:
            update_energy(*this, kind);
            break;
        case refresh_routine::none:
            break;
    }
    m_pipeipc.resetResonse();
}

}  // namespace valmon::halvex
