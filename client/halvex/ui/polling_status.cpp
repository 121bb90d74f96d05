// The start-up polling: one request a tick until every first answer has come.
#include "client/halvex/core/polling.h"
#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

void halvexAppDelegate::pollingStatus() {
    utility::instance().printLog("=== start polling ===");
    startPollingTimer();
}

void halvexAppDelegate::startPollingTimer() {
    if (m_timer_polling_ref.isActive()) {
        return;
    }
    m_timer_polling_ref.start();
    // A timer put back after its fire date has passed fires at once, then every interval.
    m_polling_kick.start();
}

void halvexAppDelegate::stopPollingTimer() {
    m_timer_polling_ref.stop();
    m_polling_kick.stop();
}

void halvexAppDelegate::timer_polling_callback() {
    utility::instance().printLog("=== enter timer_polling_callback ===");
    if (!isServiceReady() && !isAloneMode()) {
        return;
    }
    const polling_flags taken{.version = m_version_restored,
                              .config = m_config_restored,
                              .energy = m_energy_restored,
                              .status = m_status_restored};
    const auto request = next_polling_request(taken, isAloneMode());
    if (request) {
        // Not checked: the next tick asks again for whatever is still missing.
        m_pipeipc.write(*request);
        return;
    }
    stopPollingTimer();
    setCommunicationReady(true);
    setDaemonState(0);
    m_plotViewControl.asycnRequestPeriodData();
    if (isKeyUnlocked()) {
        enableConfigItems(true);
    }
    hideStatus(false);
    utility::instance().printLog("=== stop polling ===");
}

}  // namespace valmon::halvex
