// The help buttons: the help book at each one's anchor.
#include <QTabWidget>

#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

void halvexAppDelegate::onHelpStatus() {
    showHelp(help_anchor(help_topic::status));
}

void halvexAppDelegate::onHelpConfig() {
    // The configuration topic also takes the selected tab; when no known tab is current, the tab
    // argument is std::nullopt.
    showHelp(help_anchor(help_topic::configuration, selectedConfigTab()));
}

void halvexAppDelegate::onHelpEnergy() {
    showHelp(help_anchor(help_topic::energy));
}

void halvexAppDelegate::onHelpEnergyOptions() {
    showHelp(help_anchor(help_topic::energy_options));
}

void halvexAppDelegate::onHelpShutdownOsOptions() {
    showHelp(help_anchor(help_topic::shutdown_os_options));
}

// Compares the tab view's current page by identity with the three known tab pages; any other page,
// or none at all, gives std::nullopt.
std::optional<config_tab> halvexAppDelegate::selectedConfigTab() const {
    const QWidget* selected = m_ui.config.m_tabview_option->currentWidget();
    if (selected == m_ui.config.m_tabview_ups) {
        return config_tab::ups;
    }
    if (selected == m_ui.config.m_tabview_shutdown) {
        return config_tab::shutdown;
    }
    if (selected == m_ui.config.m_tabview_daemon) {
        return config_tab::daemon;
    }
    return std::nullopt;
}

void halvexAppDelegate::showHelp(std::string_view anchor) {
    // The viewer is created on first use and then kept, so later help requests reuse the same
    // window instead of opening another.
    if (!m_help_viewer) {
        m_help_viewer = std::make_unique<helpViewer>();
    }
    m_help_viewer->showAnchor(anchor);
}

}  // namespace valmon::halvex
