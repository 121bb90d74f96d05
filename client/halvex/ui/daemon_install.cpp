// Installing, upgrading and uninstalling the daemon from the daemon tab, and the hand-over
// between the service and alone mode. The installer runs beside the window; the installed state
// is decided once it has ended, from its exit status and the service files.
#include <QLabel>
#include <QPushButton>

#include "client/halvex/core/service_watch.h"
#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "platform/paths/paths.h"

namespace valmon::halvex {

void halvexAppDelegate::connectDaemonTab() {
    connect(m_ui.config.m_button_daemon_installed, &QPushButton::clicked, this,
            &halvexAppDelegate::ctrlDaemonInstalled);
    connect(m_ui.config.m_button_daemon_upgrade, &QPushButton::clicked, this,
            &halvexAppDelegate::ctrlDaemonUpgrade);
    connect(&m_installer, &packageInstaller::ended, this,
            &halvexAppDelegate::timer_install_package_callback);
}

void halvexAppDelegate::ctrlDaemonInstalled() {
    if (!isKeyUnlocked() || m_package_executing) {
        return;
    }
    runPackage(m_service_installed ? package_action::uninstall : package_action::install);
}

void halvexAppDelegate::ctrlDaemonUpgrade() {
    if (!isKeyUnlocked() || m_package_executing) {
        return;
    }
    // The installed package is installed over; the channel and the directory watch stay, and
    // the daemon's restart is followed as any other.
    runPackage(package_action::upgrade);
}

void halvexAppDelegate::runPackage(package_action action) {
    m_package_action = action;
    m_package_was_alone = m_alone_mode;
    leaveModeForPackage(action);
    const bool uninstall = action == package_action::uninstall;
    const std::string package =
        paths::app_resources() + (uninstall ? "/uninstall-valmond.pkg" : "/install-valmond.pkg");
    if (!m_installer.start(package)) {
        restoreModeAfterPackage(m_installer.error());
        return;
    }
    if (action == package_action::upgrade) {
        setUpgradeHidden(true);
    }
    if (uninstall) {
        setServiceReady(false);
        setCommunicationReady(false);
    }
    m_ui.config.m_button_daemon_installed->setEnabled(false);
    // Until it ends, which may be after a password prompt: the state it leaves replaces this.
    m_ui.config.m_text_daemon_installation_info->setText(QStringLiteral(
        "Waiting for the installer to end. It may first ask for an administrator password."));
    m_package_executing = true;
}

void halvexAppDelegate::leaveModeForPackage(package_action action) {
    if (action == package_action::uninstall) {
        setUpgradeHidden(true);
        if (!m_pipeipc.isClosed()) {
            m_pipeipc.close();
        }
        closeDirectoryMonitor();
    } else if (action == package_action::install) {
        // The copy lets go of the UPS before the service takes it.
        stopAloneMode();
    }
}

void halvexAppDelegate::timer_install_package_callback(bool exited_ok, const QString& reason) {
    utility::instance().printLog("=== enter timer_install_package_callback ===");
    const bool installed = checkServiceInstalled();
    const bool wanted = m_package_action != package_action::uninstall;
    if (!exited_ok && wanted && installed &&
        m_installer.exitStatus() == packageInstaller::kInstalledNotRunning) {
        // The new system is in place whole: its service is watched for, and the user told.
        enterInstalledMode(true);
        m_prompt.showAlert(m_window.get(), alert_style::critical,
                           m_package_action == package_action::upgrade
                               ? QStringLiteral("The daemon was upgraded, but its service is not "
                                                "running.")
                               : QStringLiteral("The daemon was installed, but its service is not "
                                                "running."),
                           reason, {tr("OK")}, {});
    } else if (!exited_ok) {
        restoreModeAfterPackage(reason);
    } else if (installed != wanted) {
        restoreModeAfterPackage(
            installed
                ? QStringLiteral("The installer ended, but the daemon's files are still there.")
                : QStringLiteral("The installer ended, but the daemon's files are missing."));
    } else {
        enterInstalledMode(installed);
    }
    m_package_executing = false;
}

void halvexAppDelegate::enterInstalledMode(bool installed) {
    m_service_installed = installed;
    setServiceInstalledState(installed);
    if (!installed) {
        startAloneMode(3);
        removeUpsproperties();
        return;
    }
    setServiceItemsHidden(false);
    if (!m_service_ready) {
        // A watch left from before (a teardown while the installer ran) is replaced.
        closeDirectoryMonitor();
        monitorService();
    }
}

void halvexAppDelegate::restoreModeAfterPackage(const QString& reason) {
    utility::instance().printLog("The daemon package was not installed.");
    setServiceInstalledState(m_service_installed);
    if (m_package_was_alone) {
        if (!m_alone_mode) {
            startAloneMode(0);
        }
    } else if (m_package_action == package_action::uninstall) {
        // Back to the service: connect again, or watch for it.
        clearUI();
        monitorService();
    } else if (m_version_restored) {
        // The upgrade offer as the daemon's version last decided it.
        setUpgradeState(m_ipc_protocol.getVersionInfo()->compatible);
    }
    const QString title = m_package_action == package_action::uninstall
                              ? QStringLiteral("The daemon could not be uninstalled.")
                          : m_package_action == package_action::upgrade
                              ? QStringLiteral("The daemon could not be upgraded.")
                              : QStringLiteral("The daemon could not be installed.");
    m_prompt.showAlert(m_window.get(), alert_style::critical, title, reason, {tr("OK")}, {});
}

}  // namespace valmon::halvex
