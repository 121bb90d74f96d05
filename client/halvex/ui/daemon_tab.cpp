// The daemon tab: the installation state's texts and the upgrade button.
#include <QLabel>
#include <QPushButton>

#include "client/halvex/core/daemon_version.h"
#include "client/halvex/core/polling.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

// Applies only the parts of a state that ask for a change. An unchanged upgrade field leaves that
// button as it is. The install part only ever hides, the text only ever replaces and the note only
// ever shows, so none of them undoes an earlier step.
void show_upgrade_state(const config_outlets& tab, const upgrade_state& state) {
    if (state.upgrade != upgrade_button::unchanged) {
        const bool hidden = state.upgrade == upgrade_button::hidden;
        tab.m_button_daemon_upgrade->setHidden(hidden);
        tab.m_text_upgrade_button_info->setHidden(hidden);
    }
    if (state.hide_install) {
        tab.m_button_daemon_installed->hide();
        tab.m_text_install_button_info->hide();
    }
    if (state.installation_text != nullptr) {
        tab.m_text_daemon_installation_info->setText(QString::fromLatin1(state.installation_text));
    }
    if (state.show_app_upgrade_note) {
        tab.m_text_app_upgrade_info->show();
    }
}

}  // namespace

// Sets only the texts; the install button's enabled state is left to the caller.
void halvexAppDelegate::showServiceInstalledTexts(bool installed) {
    const config_outlets& tab = m_ui.config;
    tab.m_button_daemon_installed->setText(installed ? QStringLiteral("Uninstall")
                                                     : QStringLiteral("Install"));
    tab.m_text_daemon_installation_info->setText(
        installed ? QStringLiteral("Daemon has been installed.")
                  : QStringLiteral("Daemon is not yet installed."));
    tab.m_text_install_button_info->setText(
        installed ? QStringLiteral("(Click to uninstall daemon completely.)")
                  : QStringLiteral("(Click to install daemon.)"));
}

void halvexAppDelegate::setServiceInstalledState(bool installed) {
    showServiceInstalledTexts(installed);
    // Enables the install button again, since runPackage disables it while the installer runs.
    m_ui.config.m_button_daemon_installed->setEnabled(true);
}

void halvexAppDelegate::setInstallHidden(bool hidden) {
    m_ui.config.m_button_daemon_installed->setHidden(hidden);
    m_ui.config.m_text_install_button_info->setHidden(hidden);
}

void halvexAppDelegate::setUpgradeHidden(bool hidden) {
    m_ui.config.m_button_daemon_upgrade->setHidden(hidden);
    m_ui.config.m_text_upgrade_button_info->setHidden(hidden);
}

void halvexAppDelegate::setExecutionHidden(bool hidden) {
    m_ui.config.m_text_execution->setHidden(hidden);
    m_ui.config.m_text_daemon_execution_info->setHidden(hidden);
}

// The button is shown first, so enabling or disabling it always takes visible effect.
void halvexAppDelegate::setUpgradeEnable(bool enable) {
    setUpgradeHidden(false);
    m_ui.config.m_button_daemon_upgrade->setEnabled(enable);
}

void halvexAppDelegate::setUpgradeState(unsigned compatible) {
    if (m_alone_mode) {
        return;
    }
    // Hidden before each decision, so the note shows only when the new state asks for it.
    m_ui.config.m_text_app_upgrade_info->hide();
    // The client's own version is compared with the daemon's last reported version. That result
    // and the compatibility flag pick the state, and no state at all leaves the tab as it is.
    const int r =
        versionCompare(version_from_text(kClientVersion), *m_ipc_protocol.getVersionInfo());
    if (const std::optional<upgrade_state> state = upgrade_state_for(compatible, r)) {
        show_upgrade_state(m_ui.config, *state);
    }
    // Any compatibility other than no returns here, leaving the connection in place.
    if (compatible != VERSION_COMPATIBLE_NO) {
        return;
    }
    // A daemon this application cannot talk to: disconnect, and stay so until the application
    // is upgraded.
    stopPollingTimer();
    // Polling, the directory watch and the channel are all stopped, then the shown values are
    // cleared.
    closeDirectoryMonitor();
    if (!m_pipeipc.isClosed()) {
        m_pipeipc.close();
    }
    clearUI();
}

}  // namespace valmon::halvex
