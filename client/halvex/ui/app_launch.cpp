// Launch and quit.
#include <QAction>
#include <QActionGroup>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <chrono>
#include <utility>

#include "client/halvex/core/child_disposal.h"
#include "client/halvex/core/preferences.h"
#include "client/halvex/core/utility.h"
#include "client/halvex/ui/bundle_info.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

// How long a child asked to end at quit may take before it is killed.
constexpr std::chrono::milliseconds kQuitGrace{3000};

}  // namespace

void halvexAppDelegate::applicationWillFinishLaunching() {
    const QString name = bundle_name();
    // Menu items and the window title carry the bundle name; the upgrade hint substitutes it for
    // the %name placeholder.
    m_ui.m_about_item->setText(QStringLiteral("%1 %2").arg(tr("About"), name));
    m_ui.m_hide_item->setText(QStringLiteral("%1 %2").arg(tr("Hide"), name));
    m_ui.m_quit_item->setText(QStringLiteral("%1 %2").arg(tr("Quit"), name));
    m_ui.m_help_item->setText(QStringLiteral("%1 %2").arg(name, tr("Help")));
    m_window->setWindowTitle(name);
    m_ui.config.m_text_app_upgrade_info->setText(
        QStringLiteral("(Please upgrade %name first.)").replace(QStringLiteral("%name"), name));
}

// Order matters: initial resets the state flags before the service check chooses between
// monitoring the installed service and alone mode, and the saved page is restored only once alone
// mode is known, since plan_restore takes it.
void halvexAppDelegate::applicationDidFinishLaunching() {
    // A settings file that could not be tidied is only logged; launch goes on.
    if (const std::optional<QString> refusal = preferences::tidySettingsFile()) {
        utility::instance().printLog(refusal->toStdString());
    }
    m_plotViewControl.setDelegate(this);
    initial();
    hideStatus(true);

    m_service_installed = checkServiceInstalled();
    if (m_service_installed) {
        showServiceInstalledTexts(true);
        monitorService();
    } else {
        utility::instance().printLog("Daemon service is not installed.");
        setDaemonState(1);
        showServiceInstalledTexts(false);
        // Without an installed service, alone mode starts at once with no delay and the one-time
        // warning follows.
        startAloneMode(0);
        showLaunchWarning();
    }

    changeDelayOffList();
    m_ui.config.m_text_app_upgrade_info->hide();
    m_ui.config.m_text_upgrade_button_info->setText(QStringLiteral("(Click to upgrade daemon.)"));
    setUpgradeHidden(true);

    watchEnergySaverPreferences();
    // The energy saver preferences are restored only when the service is used, not in alone mode.
    if (!m_alone_mode) {
        restoreEnergySaverPerference();
        restoreEnergySaverPerferenceForUUID();
    }

    restoreUpsProperty();
    restoreApplicationPage();
    // Connected last, so that restoring the page and tab above does not write them straight back
    // through storeApplicationPage.
    keepStateOnChange();
}

void halvexAppDelegate::showLaunchWarning() {
    const QVariant shown = preferences::getPreferencesValueforkey(kPrefDaemonNotInstallAlert);
    // A value never stored is invalid and, like false, lets the alert show.
    if (shown.isValid() && shown.toBool()) {
        return;
    }
    // Stored first: a user who kills the application while the alert is open never sees it again.
    preferences::setPreferencesValue(QVariant(true), kPrefDaemonNotInstallAlert);
    m_prompt.showAlert(m_window.get(), alert_style::critical, QStringLiteral("Warning"),
                       QStringLiteral("Daemon is not yet installed."), {QStringLiteral("OK")}, {});
}

void halvexAppDelegate::initial() {
    utility::instance().printLog("=== enter initial ===");
    // Starts from no service, no channel and nothing restored; later steps of the launch set these
    // flags again.
    m_service_installed = false;
    m_service_ready = false;
    m_communmication_ready = false;
    m_package_executing = false;
    m_click_mute = false;
    m_config_restored = false;
    m_status_restored = false;
    m_version_restored = false;
    m_energy_restored = false;

    setFeatureItemHidden(0, true);
    setFeatureItemHidden(1, true);
    setFeatureItemHidden(2, true);
    setMuteItemState(0);

    m_old_test_teslut = 0;
    // Until the UPS reports one, no test is known to run.
    m_battery_testing = false;
    m_wait_service_ready = false;
    m_alone_mode = false;
    m_energyPickerDate = QDateTime();
    m_windowCurrentRect = m_window->geometry();
    // The remembered rectangle is at least kEnergyPageFirstSize in each dimension: for instance a
    // 600×400 window with a first size of 800×300 gives 800×400.
    m_windowCurrentRect.setSize(m_windowCurrentRect.size().expandedTo(kEnergyPageFirstSize));

    m_ui.summary.m_box_property_text_group->hide();
    m_ui.summary.m_box_batt_mode_text_group->hide();
}

bool halvexAppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
    // Runs when the last window closes, before the application quits; flush writes the kept values
    // at once rather than waiting.
    storeUpsproperties();
    m_kept_state.flush();
    return true;
}

void halvexAppDelegate::applicationWillTerminate() {
    utility::instance().printLog("=== enter applicationWillTerminate ===");
    storeApplicationPage();
    storeChartState();
    m_kept_state.flushAtQuit();

    if (!m_pipeipc.isClosed()) {
        m_pipeipc.close();
    }
    if (m_auth_check != nullptr) {
        // Taken out of the member and disconnected, so its finished and error handlers can no
        // longer reach onUnlockChecked during quit; dispose_child then gives it kQuitGrace to end.
        QProcess* const check = std::exchange(m_auth_check, nullptr);
        disconnect(check, nullptr, this, nullptr);
        dispose_child(check, kQuitGrace);
    }
    // Privileged requests are dropped before the lock closes, and both come before the wait below,
    // so any child they end is included in it.
    dropPrivilegedRequests();
    closeLockAtQuit();
    // The event loop has ended: the relay or daemon copy is waited for here, so that none is
    // left running when the application goes.
    finish_disposed_children(kQuitGrace);
    stopPollingTimer();
    m_timer_create_pipeipc.stop();
    closeDirectoryMonitor();
    m_energyPickerDate = QDateTime();
}

}  // namespace valmon::halvex
