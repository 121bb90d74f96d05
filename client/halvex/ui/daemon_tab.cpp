// The daemon tab: the installation state's texts and the upgrade button.
#include <QLabel>
#include <QPushButton>

#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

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
    m_ui.config.m_button_daemon_installed->setEnabled(true);
}

void halvexAppDelegate::setUpgradeHidden(bool hidden) {
    m_ui.config.m_button_daemon_upgrade->setHidden(hidden);
    m_ui.config.m_text_upgrade_button_info->setHidden(hidden);
}

}  // namespace valmon::halvex
