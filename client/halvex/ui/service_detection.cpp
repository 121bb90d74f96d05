// Finding the service, watching for its socket, and the way back when the channel's child ends.
#include <QTimer>

#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

void halvexAppDelegate::monitorService() {
    m_probe.start();
}

void halvexAppDelegate::serviceProbed(bool ready) {
    // The socket appeared while the probe ran: the watch has connected already.
    if (!m_pipeipc.isClosed()) {
        return;
    }
    m_service_ready = ready;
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
    m_timer_watch_again.stop();
    return m_dir_monitor.create();
}

void halvexAppDelegate::closeDirectoryMonitor() {
    m_timer_watch_again.stop();
    m_dir_monitor.close();
    // Whoever stops looking for the service stops probing for it too.
    m_probe.cancel();
}

void halvexAppDelegate::directory_monitor_callback() {
    // The socket's appearance is taken as readiness: no probe here.
    closeDirectoryMonitor();
    if (m_alone_mode) {
        // The copy has ended and a service has come since: the window follows the service (and
        // a copy started again meanwhile ends).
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
    const bool steady = m_restart_backoff.ran_steadily(m_pipeipc.hasAnswered(), m_pipeipc.upTime());
    const bool failed_to_start = m_pipeipc.failedToStart();
    if (!m_pipeipc.isClosed()) {
        m_pipeipc.close();
    }
    setCommunicationReady(false);
    setServiceReady(false);
    if (m_alone_mode) {
        // Nothing the ended copy reported stays on the page as if it were live.
        showAloneSummary();
    }
    clearUI();
    setDaemonState(m_service_installed ? 2 : 1);
    startChannelAgainLater(steady, failed_to_start);
}

void halvexAppDelegate::startChannelAgainLater(bool steady, bool failed_to_start) {
    const std::chrono::milliseconds wait = m_restart_backoff.next_wait(steady);
    if (failed_to_start && m_restart_backoff.report_due()) {
        utility::instance().printLog("Cannot start " + pipeIpc::program_path(m_alone_mode) + ".");
    }
    if (m_alone_mode) {
        // A service that comes meanwhile takes over from the copy.
        createDirectoryMonitor();
        m_timer_create_pipeipc.start(wait);
    } else if (steady) {
        // The daemon has gone: the watch sees the next one, and only a live socket counts.
        createDirectoryMonitor();
        return;
    } else {
        // Refused at once (no slot for this user, or no relay to run), or answered and gone
        // soon after: the same live socket would be found again at once.
        m_timer_watch_again.start(wait);
    }
    emit channelRestartScheduled(static_cast<int>(wait.count()));
}

}  // namespace valmon::halvex
