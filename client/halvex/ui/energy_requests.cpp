// The chart's requests, sent on the long-lived channel; replies come back through the dispatch.
#include "client/halvex/ui/energy_request.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

bool halvexAppDelegate::energyAsysnRequestByPeriod(std::uint64_t period, const QDateTime& date) {
    if (!isServiceReady()) {
        return false;
    }
    // An unknown period makes an empty request, which sends nothing.
    m_pipeipc.write(energy_request_text(period, date));
    return true;
}

}  // namespace valmon::halvex
