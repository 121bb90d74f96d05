#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/halvex/core/app_pages.h"
#include "client/halvex/core/app_records.h"
#include "client/halvex/core/authorization_refusal.h"
#include "client/halvex/core/authorization_revoke.h"
#include "client/halvex/core/ipc_protocol.h"
#include "client/halvex/core/package_installer.h"
#include "client/halvex/core/pipe_ipc.h"
#include "client/halvex/core/preference_keeper.h"
#include "client/halvex/core/restart_backoff.h"
#include "client/halvex/core/service_watch.h"
#include "client/halvex/core/shutdown_os_options.h"
#include "client/halvex/core/summary_rows.h"
#include "client/halvex/ui/alert_prompt.h"
#include "client/halvex/ui/config_page.h"
#include "client/halvex/ui/delegate_request.h"
#include "client/halvex/ui/help_viewer.h"
#include "client/halvex/ui/main_window.h"
#include "client/halvex/ui/plot_view_control.h"

class QAction;
class QCheckBox;
class QFileSystemWatcher;
class QProcess;

namespace valmon::halvex {

class authPipeIpc;

// The application's spine: the window and its outlets, the connection to the daemon and its run
// state, the launch and quit sequences. Its methods live in files by concern (launch, service
// detection, polling, alone mode, reply dispatch, summary, toolbar, configuration, preferences,
// help). Nothing here blocks on a dialog: alerts go through the injected prompt.
class halvexAppDelegate : public QObject, public delegateRequest {
    Q_OBJECT

public:
    explicit halvexAppDelegate(alertPrompt& prompt, QObject* parent = nullptr);
    ~halvexAppDelegate() override;

    mainWindow* window() const { return m_window.get(); }

    // Launch and quit.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void initial();
    bool applicationShouldTerminateAfterLastWindowClosed();
    void applicationWillTerminate();

    // Accessors.
    plotViewControl* getPlotViewControl() { return &m_plotViewControl; }
    ipcProtocol* getIpcProtocol() { return &m_ipc_protocol; }
    pipeIpc* getPipeIpc() { return &m_pipeipc; }
    const preferenceKeeper* getKeptState() const { return &m_kept_state; }
    const QDateTime& getEnergyPickerDate() const { return m_energyPickerDate; }
    QTimer* getTimerPollingRef() { return &m_timer_polling_ref; }
    bool isConfigRestored() const { return m_config_restored; }
    void setConfigRestored(bool value) { m_config_restored = value; }
    bool isStatusRestored() const { return m_status_restored; }
    void setStatusRestored(bool value) { m_status_restored = value; }
    bool isVersionRestored() const { return m_version_restored; }
    void setVersionRestored(bool value) { m_version_restored = value; }
    bool isEnergyRestored() const { return m_energy_restored; }
    void setEnergyRestored(bool value) { m_energy_restored = value; }
    bool isServiceReady() const { return m_service_ready; }
    void setServiceReady(bool value) { m_service_ready = value; }
    bool isCommunicationReady() const { return m_communmication_ready; }
    void setCommunicationReady(bool value) { m_communmication_ready = value; }
    bool isServiceInstalled() const { return m_service_installed; }
    void setServiceInstalled(bool value) { m_service_installed = value; }
    bool isWaitServiceReady() const { return m_wait_service_ready; }
    void setWaitServiceReady(bool value) { m_wait_service_ready = value; }
    bool isAloneMode() const { return m_alone_mode; }
    void setPackageExecuting(bool value) { m_package_executing = value; }

    // Service detection and reconnection.
    // Probes the service without waiting; serviceProbed takes the answer.
    void monitorService();
    void serviceProbed(bool ready);
    bool isProbingService() const { return m_probe.isRunning(); }
    bool createDirectoryMonitor();
    void closeDirectoryMonitor();
    void directory_monitor_callback();
    bool isDirectoryMonitorOpen() const { return m_dir_monitor.isOpen(); }
    void pipeTerminatedNotify();
    void timer_wait_service_ready_callback();
    void idleUntilServiceReady();

    // Start-up polling.
    void pollingStatus();
    void timer_polling_callback();

    // Alone mode.
    void startAloneMode(int delay_seconds);
    void timer_create_pipeipc_callback();
    void stopAloneMode();
    // A service appeared after the copy had ended: leave alone mode for it.
    void leaveEndedAloneMode();
    void setServiceItemsHidden(bool hidden);

    // Reply dispatch: the channel's read notification, and the path every chunk takes.
    void pipeReadNotify();
    void readResponseChunk(const QByteArray& chunk);

    // Summary page.
    void setDaemonState(int state);
    void setModelName(std::string_view name);
    void setPowerCondition(int condition);
    // Either part may be unknown: the UPS does not report it.
    void setBatteryCapacity(std::optional<int> percent, std::optional<int> battery_state);
    void setRunTime(int seconds);
    void setLoad(int watts, int percent);
    void setRatingPower(int volt_amperes, int watts);
    void setLastBatteryCause(int event, int during, std::int64_t date);
    // A new event without a duration or a date: the old event's texts go.
    void forgetLastBatteryCause(bool during, bool date);
    void setTestResult(int result, std::int64_t date);
    void hideStatus(bool hide);
    void clearUI();
    // What the daemon has sent on this connection, and the rows shown from it.
    reported_fields& reportedFields() { return m_reported; }
    void showReportedRows();
    // The UPS box has a row to show: the model or the rating was reported.
    bool propertyRowsReported() const;

    // Toolbar and pages.
    void onSummary();
    void onConfig();
    void onEnergy();
    bool isItemExist(const QAction* item) const;
    int getItemIndex(const QAction* item) const;
    void setItemImage(QAction* item, std::string_view image);
    void setToolbarItem(QAction* item, int state);
    void setMuteItemState(int state);
    bool isClickMute() const { return m_click_mute; }
    void resetClickMute() { m_click_mute = false; }
    void enableWindowResizing(bool enable);
    void ctrlMute();

    // Configuration page.
    void setAlarm(int row);
    void setSensitivity(int index);
    void setTestButtonEnable(bool enable);
    bool isTestButtonEnable() const;
    void setFeatureItemHidden(unsigned group, bool hidden);
    void setTabViewItemHidden(unsigned tab, bool hidden);
    void setAlarmItemHidden(unsigned row, bool hidden);
    void setTurnOffUPS(bool on);
    void setDelayOffUPS(int minutes);
    void setMuteUPSAfterShutdown(bool on);
    void setMuteUPSAfterShutdownEnable(bool enable);
    void setAutoTurnOnUPS(bool on);
    void setForceUPSReboot(bool on);
    void setAutoStartupOS(bool on);
    // Turning the UPS off at shutdown and on again, as the auto-startup box now requires.
    void coupleStartupPair();
    void setHibernateInSleep(bool on);
    void setShowShutdownOsOption(bool enable);
    void setLowBatteryShutdownOs(bool on);
    void setPowerOutageShutdownOs(bool on);
    void setLowRuntimeShutdownOs(bool on);
    void setLowBatteryShutdownOsThreshold(int percent);
    void setPowerOutageShutdownOsThreshold(int minutes);
    void setLowRuntimeShutdownOsThreshold(int minutes);
    // The three computer-shutdown triggers and their thresholds, as `config` holds them.
    void setShutdownOsTriggers(const daemon_config& config);
    void changeDelayOffList();
    void enableConfigItems(bool enable);
    // The lock is open and the channel answers: the UPS's settings may be changed.
    bool settingsChangeable() const;

    // Administrator lock.
    bool isKeyUnlocked() const { return m_key_unlocked; }
    void unlockKey();
    void lockKey();
    // At quit: the lock closes; what it obtained ends with the window.
    void closeLockAtQuit();
    // What the lock obtained is being given back.
    bool isGivingBackLock() const { return m_auth_revoke != nullptr; }
    void authorizationViewDidAuthorize();
    void authorizationViewDidDeauthorize();

    // Setting changes: every one a privileged request. They go one at a time and are answered
    // on the event loop: `done` gets the reply parser's result (1 for a confirmed change; 1 also
    // for a request written to the daemon copy) and the reply. 0 when no whole reply came (the
    // requests queued behind such a one end with it, unsent), and at once when the lock is
    // closed.
    using privileged_done = std::function<void(int result, const QByteArray& reply)>;
    void ctrlAuthIpcRequest(const QByteArray& request, privileged_done done);
    // A change is on its way: the page waits for its answer.
    bool isPrivilegedRequestPending() const { return !m_privileged_queue.empty(); }
    bool isPrivilegedWaitShown() const { return m_privileged_waiting; }
    void ctrlAlarm();
    void ctrlMuteUPSAfterShutdown();
    void ctrlSensitivity();
    void ctrlTest();
    void ctrlTurnOffUPS();
    void ctrlDelayOffUPS();
    void ctrlAutoTurnOnUPS();
    void ctrlAutoStartupOS();
    void ctrlForceUPSReboot();
    void ctrlSleepChangeToHibernate();
    void timer_selftest_callback();
    const QTimer& selftestTimer() const { return m_timer_selftest; }
    // The test button's one rule: the settings may be changed, no test runs and the hold after
    // a test asked for is over.
    bool testButtonAllowed() const;
    void updateTestButton();

    // Computer-shutdown options sheet and script editor.
    void ctrlShutdownOSAtLowBattery();
    void ctrlShutdownOSAtPowerOutage();
    void ctrlShutdownOSAtLowRuntime();
    void openShutdownOsOptionSheet();
    void saveShutdownOsOptionSheet();
    void cancelShutdownOsOptionSheet();
    void openScriptEditSheet();
    // The editor with the script of a SCRIPT_GET reply; Save refused without one, or with one
    // that it could not show as it is.
    void showScriptEditSheet(const QByteArray& reply);
    void saveScriptEditSheet();
    void cancelScriptEditSheet();

    // Power-management preferences.
    bool restoreEnergySaverPerference();
    bool restoreEnergySaverPerferenceForUUID();

    // Daemon tab.
    void setServiceInstalledState(bool installed);
    void setInstallHidden(bool hidden);
    void setUpgradeHidden(bool hidden);
    void setUpgradeState(unsigned compatible);
    void setExecutionHidden(bool hidden);
    void setUpgradeEnable(bool enable);

    // Installing, upgrading and uninstalling the daemon.
    void ctrlDaemonInstalled();
    void ctrlDaemonUpgrade();
    // The installer has ended: `exited_ok` when its exit status was 0; `reason` says why not.
    void timer_install_package_callback(bool exited_ok, const QString& reason);
    bool isPackageExecuting() const { return m_package_executing; }

    // Persisted state.
    void restoreApplicationPage();
    void restoreUpsProperty();
    // The UPS identity the daemon reported, kept (written behind); a no-op when it is the same.
    void storeUpsproperties();
    void removeUpsproperties();
    // The page and configuration tab shown, and the chart's period, day, unit and data: kept
    // whenever they change (from the end of launch on), written behind at most once a second,
    // and written at quit, so that a session that ends without a quit keeps them too.
    void keepStateOnChange();
    void storeApplicationPage();
    void storeChartState();

    // Help.
    void onHelpStatus();
    void onHelpConfig();
    void onHelpEnergy();
    void onHelpEnergyOptions();
    void onHelpShutdownOsOptions();

    // The chart's requests.
    bool energyAsysnRequestByPeriod(std::uint64_t period, const QDateTime& date) override;

signals:
    // The user closed the window or chose Quit: the application should end.
    void terminateRequested();
    // A channel's child ended before it ran steadily (answered and stayed up), or the daemon
    // copy ended: the relay's watch or the copy starts again `wait_ms` from now.
    void channelRestartScheduled(int wait_ms);

private:
    void connectActions();
    void showServiceInstalledTexts(bool installed);
    enum class package_action { install, upgrade, uninstall };
    void connectDaemonTab();
    void runPackage(package_action action);
    void leaveModeForPackage(package_action action);
    void enterInstalledMode(bool installed);
    void restoreModeAfterPackage(const QString& reason);
    void showLaunchWarning();
    void onWindowClosed();
    void openPipeIpc(bool alone);
    // After the channel's child ended: the watch for the daemon, or the copy, again, at once
    // after a child that ran steadily, else after the back-off; a child that cannot start is
    // logged once.
    void startChannelAgainLater(bool steady, bool failed_to_start);
    void startPollingTimer();
    void stopPollingTimer();
    void showAloneSummary();
    void showFixedPage(QWidget* page);
    void selectToolbarItem(QAction* item);
    std::optional<config_tab> selectedConfigTab() const;
    void showHelp(std::string_view anchor);
    void connectConfigActions();
    void connectLockAndSheets();
    void watchEnergySaverPreferences();
    // pkcheck's answer: a refusal is told; an opened lock keeps what pkcheck printed, which names
    // the temporary authorization it obtained.
    void onUnlockChecked(auth_refusal refusal, const QByteArray& output);
    // Gives back the lock's temporary authorization once polkit lists it as this window's.
    void giveBackLockAuthorization();
    void revokeLockAuthorization(const std::string& id);
    // A password prompt left open, the lock's pkcheck's or a relay's pkexec's, is told on a sheet
    // whose Cancel ends it, and whatever it started, and gives the change up.
    void connectPasswordWait();
    void watchPasswordPrompt(QProcess& check);
    void updatePasswordWait();
    void giveUpPassword();
    void giveUpUnlock();
    // Tells what holds; an unlock that waited for the give-back goes on unless polkit did not
    // answer.
    void lockAuthorizationRevoked(revoke_outcome outcome, const QByteArray& errors);
    void sendNextPrivilegedRequest();
    void privilegedReplied(const QByteArray& reply);
    // Takes the front request off the queue and hands it its reply. The warnings and the CONFIG
    // its answer asks for wait while requests are queued behind it: a burst of changes ends
    // with one alert and one CONFIG. `refusal` tells why polkit did not run the relay; it says
    // more than the warnings of what was left undone, and takes their place.
    void answerPrivilegedRequests(const QByteArray& reply, bool relay_started = true,
                                  const QString& refusal = {});
    // Unanswered (no whole reply came), the front request ends those queued behind it too.
    void answerFrontRequest(const QByteArray& reply, bool relay_started);
    // A warning with an OK button over `over`; while answers are handed out, held and
    // gathered: the first one's place, each message once.
    void showWarning(QWidget* over, const QString& message);
    void keepForLateAnswer(authPipeIpc* relay);
    void showPrivilegedWaiting(bool waiting);
    // At quit: no request is answered any more, and every relay is ended.
    void dropPrivilegedRequests();
    // A change the daemon did not confirm: the control shows the cached value again (`restore`)
    // and the user is told why.
    void refuseSetting(int result, const std::function<void()>& restore);
    // One "SETUP\nkey=value\n\n" request: `confirmed` runs once the daemon confirmed it; else it
    // is refused with `restore`.
    void changeSetting(std::string_view key, std::string_view value, std::function<void()> restore,
                       std::function<void()> confirmed);
    // A check box's change: once confirmed, cached, then `then`; a refused one shows the cached
    // value again through `show` (the box's plain state when none is given).
    void changeCheckBox(QCheckBox* box, std::string_view key, bool& cached,
                        std::function<void(bool)> show = {}, std::function<void()> then = {});
    // CONFIG on the long-lived channel (the copy's pipe in alone mode); its reply puts what the
    // daemon holds on the page. Asked while answers are handed out, once after the last.
    void askConfigAgain();

    alertPrompt& m_prompt;
    std::unique_ptr<mainWindow> m_window;
    window_outlets m_ui;
    preferenceKeeper m_kept_state;  // what storeUpsproperties and the two above keep
    plotViewControl m_plotViewControl;
    ipcProtocol m_ipc_protocol;
    pipeIpc m_pipeipc;
    directoryMonitor m_dir_monitor;
    readinessProbe m_probe;
    QTimer m_timer_polling_ref;
    QTimer m_polling_kick;  // the first tick of a (re)started polling, at once
    QTimer m_timer_create_pipeipc;
    QTimer m_timer_watch_again;  // the run directory's watch again, after a refused relay
    restartBackoff m_restart_backoff;
    std::unique_ptr<helpViewer> m_help_viewer;
    std::map<std::string, QIcon, std::less<>> m_item_images;  // toolbar pictures, by file name
    QTimer m_timer_selftest;
    struct privileged_request {
        QByteArray text;
        privileged_done done;
    };
    std::deque<privileged_request> m_privileged_queue;  // the front one is on its way
    authPipeIpc* m_auth_pipeipc{nullptr};               // the front one's relay; child of this
    // Relays of requests the deadline ended, until the daemon answers them; children of this.
    std::deque<authPipeIpc*> m_late_relays;
    QTimer m_timer_privileged_wait;  // shows the page waiting when an answer takes a while
    bool m_privileged_waiting{false};
    struct held_warning {
        QPointer<QWidget> over;
        QStringList messages;
    };
    // While answers are handed out, their warnings and their CONFIG wait for the burst's end.
    bool m_gathering_answers{false};
    bool m_config_wanted{false};
    std::optional<held_warning> m_held_warning;
    QFileSystemWatcher* m_energy_saver_watch{nullptr};  // child of this
    QProcess* m_auth_check{nullptr};                    // the lock's pkcheck while it runs
    bool m_unlock_waiting{false};                       // that pkcheck has not answered for a while
    QProcess* m_auth_revoke{nullptr};  // gives back what the lock obtained, while it runs
    // The temporary authorization the open lock obtained, to give back when it closes; kept
    // while polkit does not answer, and given back before the lock opens again.
    std::optional<std::string> m_lock_authorization;
    bool m_unlock_after_give_back{false};  // an unlock waits for that give-back
    packageInstaller m_installer;
    // What the running installer does and the mode the application was in before it.
    package_action m_package_action{package_action::install};
    bool m_package_was_alone{false};
    bool m_key_unlocked{false};
    bool m_script_loaded{false};  // the editor holds a script the daemon sent
    std::string m_script_mark;    // the byte-order mark that script began with

    bool m_config_restored{false};
    bool m_status_restored{false};
    bool m_version_restored{false};
    bool m_energy_restored{false};
    bool m_service_ready{false};
    bool m_communmication_ready{false};
    bool m_service_installed{false};
    bool m_package_executing{false};
    bool m_click_mute{false};
    std::int32_t m_old_test_teslut{0};
    bool m_battery_testing{false};  // the UPS reports a test running
    bool m_wait_service_ready{false};
    bool m_alone_mode{false};
    reported_fields m_reported;
    QDateTime m_energyPickerDate;
    // What the computer-shutdown sheet showed when it opened.
    shutdown_os_choice m_shutdownOsShown{};
    QRect m_windowCurrentRect;  // its size: the energy page's, as it was last left
};

}  // namespace valmon::halvex
