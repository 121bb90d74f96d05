/*
 * Sets the application up by building the main window and its outlets, handing the energy outlets
 * to the chart controller, and configuring the polling, pipe-creation and watch-again timers. It
 * connects those timers, the readiness probe and the directory monitor to their callbacks, then
 * wires menu actions and help buttons to the delegate's handlers. Closing the window ends the
 * application only when the terminate-after-last-window rule agrees.
 */
#include "client/halvex/ui/halvex_app_delegate.h"

#include <QAction>
#include <QPushButton>

#include "client/halvex/core/polling.h"
#include "client/halvex/ui/bundle_info.h"

namespace valmon::halvex {

halvexAppDelegate::halvexAppDelegate(alertPrompt& prompt, QObject* parent)
    : QObject(parent), m_prompt(prompt), m_window(std::make_unique<mainWindow>()) {
    // `m_ui` must be filled before `awakeFromNib` and before `connectActions` and
    // `connectConfigActions`, all of which read its outlets.
    m_ui = build_main_window(*m_window);
    m_plotViewControl.awakeFromNib(m_ui.energy);

    // Not started here: the service watch and alone mode start the polling.
    m_timer_polling_ref.setInterval(polling_interval());
    // The kick is single-shot with a zero interval, so once started it fires one polling tick on
    // the next event-loop pass. After that, the repeating polling timer ticks at
    // `polling_interval()`.
    m_polling_kick.setSingleShot(true);
    m_polling_kick.setInterval(0);
    m_timer_create_pipeipc.setSingleShot(true);
    m_timer_watch_again.setSingleShot(true);
    connect(&m_timer_watch_again, &QTimer::timeout, this, [this] { createDirectoryMonitor(); });
    connect(&m_timer_polling_ref, &QTimer::timeout, this,
            &halvexAppDelegate::timer_polling_callback);
    connect(&m_polling_kick, &QTimer::timeout, this, &halvexAppDelegate::timer_polling_callback);
    connect(&m_timer_create_pipeipc, &QTimer::timeout, this,
            &halvexAppDelegate::timer_create_pipeipc_callback);
    connect(&m_probe, &readinessProbe::finished, this, &halvexAppDelegate::serviceProbed);
    connect(&m_dir_monitor, &directoryMonitor::socketAppeared, this,
            &halvexAppDelegate::directory_monitor_callback);
    connectActions();
    connectConfigActions();
}

halvexAppDelegate::~halvexAppDelegate() = default;

void halvexAppDelegate::connectActions() {
    connect(m_window.get(), &mainWindow::windowClosed, this, &halvexAppDelegate::onWindowClosed);
    // The About alert takes the menu item's text as its title and shows the bundle name followed
    // by the client version as its message, with a single OK button.
    connect(m_ui.m_about_item, &QAction::triggered, this, [this] {
        m_prompt.showAlert(
            m_window.get(), alert_style::informational, m_ui.m_about_item->text(),
            QStringLiteral("%1 %2").arg(
                bundle_name(),
                QString::fromLatin1(kClientVersion.data(), qsizetype(kClientVersion.size()))),
            {tr("OK")}, {});
    });
    connect(m_ui.m_hide_item, &QAction::triggered, m_window.get(), &QWidget::showMinimized);
    connect(m_ui.m_quit_item, &QAction::triggered, this, &halvexAppDelegate::terminateRequested);
    connect(m_ui.m_help_item, &QAction::triggered, this, [this] { showHelp({}); });

    connect(m_ui.m_summary_item, &QAction::triggered, this, &halvexAppDelegate::onSummary);
    connect(m_ui.m_energy_item, &QAction::triggered, this, &halvexAppDelegate::onEnergy);
    connect(m_ui.m_config_item, &QAction::triggered, this, &halvexAppDelegate::onConfig);
    connect(m_ui.m_mute_item, &QAction::triggered, this, &halvexAppDelegate::ctrlMute);

    connect(m_ui.summary.m_button_help_status, &QPushButton::clicked, this,
            &halvexAppDelegate::onHelpStatus);
    connect(m_ui.config.m_button_help_config, &QPushButton::clicked, this,
            &halvexAppDelegate::onHelpConfig);
    connect(m_ui.energy.m_button_help_energy, &QPushButton::clicked, this,
            &halvexAppDelegate::onHelpEnergy);
    connect(m_ui.energy.m_button_help_options, &QPushButton::clicked, this,
            &halvexAppDelegate::onHelpEnergyOptions);
}

// Emits `terminateRequested` only when `applicationShouldTerminateAfterLastWindowClosed` agrees;
// otherwise closing the window emits nothing.
void halvexAppDelegate::onWindowClosed() {
    if (applicationShouldTerminateAfterLastWindowClosed()) {
        emit terminateRequested();
    }
}

}  // namespace valmon::halvex
