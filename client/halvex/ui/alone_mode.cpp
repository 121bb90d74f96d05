// Alone mode: without an installed service, the daemon copy from the resources serves the
// application over its standard input and output.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>

#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

void halvexAppDelegate::startAloneMode(int delay_seconds) {
    if (m_alone_mode) {
        return;
    }
    showAloneSummary();
    clearUI();
    m_alone_mode = true;
    m_timer_create_pipeipc.start(std::max(delay_seconds, 0) * 1000);
    setDaemonState(3);
    setServiceItemsHidden(true);
    setToolbarItem(m_ui.m_energy_item, 0);
}

void halvexAppDelegate::setServiceItemsHidden(bool hidden) {
    // What the copy cannot serve: the shutdown tab and the "on while the computer runs" alarm
    // (the energy page goes with the toolbar).
    setTabViewItemHidden(1, hidden);
    setAlarmItemHidden(2, hidden);
}

void halvexAppDelegate::timer_create_pipeipc_callback() {
    utility::instance().printLog("=== enter timer_create_pipeipc_callback ===");
    openPipeIpc(true);
    pollingStatus();
}

void halvexAppDelegate::stopAloneMode() {
    if (!m_alone_mode) {
        return;
    }
    // A copy not yet started must not start once alone mode is over.
    m_timer_create_pipeipc.stop();
    stopPollingTimer();
    if (!m_pipeipc.isClosed()) {
        m_pipeipc.close();
    }
    showAloneSummary();
    clearUI();
    setCommunicationReady(false);
    setServiceReady(false);
    m_alone_mode = false;
    setToolbarItem(m_ui.m_energy_item, 1);
}

void halvexAppDelegate::leaveEndedAloneMode() {
    stopAloneMode();
    m_service_installed = checkServiceInstalled();
    setServiceInstalledState(m_service_installed);
    setServiceItemsHidden(false);
}

void halvexAppDelegate::showAloneSummary() {
    const summary_outlets& page = m_ui.summary;
    page.m_text_last_batt_cause_event->setText(QStringLiteral("Never"));
    page.m_text_last_batt_cause_date->setText(QStringLiteral("Unknown"));
    page.m_text_last_batt_cause_during->setText(QStringLiteral("Unknown"));
    page.m_text_last_batt_cause_date->hide();
    page.m_text_last_batt_cause_during->hide();
    page.m_box_status_text_group->hide();
    page.m_box_property_text_group->hide();
    page.m_box_batt_mode_text_group->hide();
    page.m_box_monitor_text_group->show();
}

}  // namespace valmon::halvex
