// Finding the service, watching for its socket, and the way back when the channel's child ends.
#include <QTimer>

#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

void halvexAppDelegate::monitorService() {
    m_service_ready = checkServiceReady();
    if (m_service_ready) {
        openPipeIpc(false);
        setDaemonState(3);
        pollingStatus();
        return;
    }
    utility::instance().printLog("Daemon service is not found.");
    setDaemonState(2);
    createDirectoryMonitor();
}

void halvexAppDelegate::openPipeIpc(bool alone) {
    if (!m_pipeipc.isClosed()) {
        return;
    }
    // A new channel: the replies the old one still owed will never come.
    m_plotViewControl.forgetOutstandingRequests();
    // A child that cannot start is reported through the terminated callback like one that ended.
    m_pipeipc.create(alone);
    m_pipeipc.addNotifyByTarget(
        this, [this] { pipeReadNotify(); }, [this] { pipeTerminatedNotify(); });
}

bool halvexAppDelegate::createDirectoryMonitor() {
    return m_dir_monitor.create();
}

void halvexAppDelegate::closeDirectoryMonitor() {
    m_dir_monitor.close();
}

void halvexAppDelegate::directory_monitor_callback() {
    // The socket's appearance is taken as readiness: no probe here.
    closeDirectoryMonitor();
    if (m_alone_mode) {
        // The copy has ended and a service has come since: the window follows the service.
        leaveEndedAloneMode();
    }
    setServiceReady(true);
    setDaemonState(3);
    openPipeIpc(false);
    startPollingTimer();
}

void halvexAppDelegate::pipeTerminatedNotify() {
    utility::instance().printLog("=== enter pipe Terminated NSNotification ===");
    if (m_wait_service_ready) {
        return;
    }
    // The teardown runs on a later pass of the loop, not inside the notification of the channel
    // it tears down; the flag keeps a second notice from scheduling a second teardown.
    QTimer::singleShot(0, this, &halvexAppDelegate::timer_wait_service_ready_callback);
    m_wait_service_ready = true;
}

void halvexAppDelegate::timer_wait_service_ready_callback() {
    utility::instance().printLog("=== enter timer_wait_service_ready_callback ===");
    idleUntilServiceReady();
    m_wait_service_ready = false;
}

void halvexAppDelegate::idleUntilServiceReady() {
    utility::instance().printLog("=== enter idleUntilServiceReady ===");
    stopPollingTimer();
    if (!m_pipeipc.isClosed()) {
        m_pipeipc.close();
    }
    setCommunicationReady(false);
    setServiceReady(false);
    clearUI();
    setDaemonState(m_service_installed ? 2 : 1);
    createDirectoryMonitor();
}

}  // namespace valmon::halvex
