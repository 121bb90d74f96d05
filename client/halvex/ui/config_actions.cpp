// The configuration page's actions: each change is one SETUP request over a privileged relay, and
// is committed to the cached settings only once the daemon confirmed it.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "client/halvex/core/env_setting.h"
#include "client/halvex/core/polling.h"
#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

// The hold after a battery test is asked for, during which the test button stays disabled: 20 000
// ms by default, and 3 600 000 ms (one hour) as the longest hold passed to milliseconds_setting.
constexpr std::chrono::milliseconds kSelftestHold{20'000};
constexpr std::chrono::milliseconds kLongestSelftestHold{3'600'000};

// The SETUP value for a check box is read from its state at the moment of the call, that is, just
// after the user's click.
std::string_view on_off(const QCheckBox* box) {
    return box->isChecked() ? "on" : "off";
}

// Why a change did not take, by the SETUP reply's error id.
QString refusal_text(int result) {
    // Error ids 2 to 5 get their own message; any other id, including one the daemon may add
    // later, gets the general one.
    switch (result) {
        case 2:
            return QStringLiteral("The UPS does not support this setting.");
        case 3:
            return QStringLiteral("The battery cannot be tested while the UPS is on battery.");
        case 4:
            return QStringLiteral("A battery test is already running.");
        case 5:
            return QStringLiteral("The daemon has lost contact with the UPS.");
        default:
            return QStringLiteral("The daemon did not confirm the change.");
    }
}

}  // namespace

// Builds the request "SETUP\n<key>=<value>\n\n". For key "alarm" and value "on_sometime" that is
// "SETUP\nalarm=on_sometime\n\n". Both callbacks are moved into the reply handler and run only
// after this method has returned. Anything they capture by reference, such as a cached config
// field, must still exist when the reply comes.
void halvexAppDelegate::changeSetting(std::string_view key, std::string_view value,
                                      std::function<void()> restore,
                                      std::function<void()> confirmed) {
    QByteArray request("SETUP\n");
    request.append(key.data(), qsizetype(key.size()));
    request.append('=');
    request.append(value.data(), qsizetype(value.size()));
    request.append("\n\n");
    ctrlAuthIpcRequest(request, [this, restore = std::move(restore),
                                 confirmed = std::move(confirmed)](int result, const QByteArray&) {
        // Only result 1 counts as confirmed. Every other result, whether an error id or no answer,
        // goes through refuseSetting.
        if (result != 1) {
            refuseSetting(result, restore);
            return;
        }
        // The config is asked for again before confirmed() runs. The cache is then updated at
        // once, and the daemon's own copy follows in a later reply.
        if (m_alone_mode) {
            // The copy's answer comes through the reply dispatch, where a refusal changes
            // nothing: what it holds afterwards comes right behind it.
            askConfigAgain();
        }
        confirmed();
    });
}

// The new value is read now rather than in the reply, because the box may be clicked again before
// the daemon answers. When a show setter is given, it redraws a refused value in place of
// setChecked. This lets a setter that also updates dependent widgets run. then() runs only after
// cached already holds the new value.
void halvexAppDelegate::changeCheckBox(QCheckBox* box, std::string_view key, bool& cached,
                                       std::function<void(bool)> show, std::function<void()> then) {
    const bool value = box->isChecked();
    auto restore = [box, &cached, show] {
        if (show) {
            show(cached);
        } else {
            box->setChecked(cached);
        }
    };
    changeSetting(key, on_off(box), std::move(restore), [&cached, value, then = std::move(then)] {
        cached = value;
        if (then) {
            then();
        }
    });
}

// The order matters. The widget goes back to the cached value first, then the fresh config is
// requested to correct it, and the warning is shown last.
void halvexAppDelegate::refuseSetting(int result, const std::function<void()>& restore) {
    restore();
    // Refused or unanswered, the change may still have taken (a reply lost on its way, a
    // request taken in part): the page shows what the daemon holds once it answers.
    askConfigAgain();
    showWarning(m_window.get(), refusal_text(result));
}

void halvexAppDelegate::askConfigAgain() {
    // While replies are still being gathered, only the wish is recorded in m_config_wanted. No
    // request is written then. On a closed pipe nothing is sent at all.
    if (m_gathering_answers) {
        m_config_wanted = true;
        return;
    }
    if (!m_pipeipc.isClosed()) {
        m_pipeipc.write(kConfigRequest);
    }
}

void halvexAppDelegate::ctrlAlarm() {
    if (!isKeyUnlocked() || !isCommunicationReady()) {
        return;
    }
    daemon_config& config = *m_ipc_protocol.getConfig();
    // checkedId() is -1 when no row is checked. The index then falls back to 0, and "off" is sent.
    const int row = m_ui.config.m_radiobox_alarm_group->checkedId();
    // values and codes are parallel to the rows: row 2 sends "on_sometime" and caches
    // ALARM_ON_SOMETIME.
    static constexpr std::array<std::string_view, 3> values{"off", "on", "on_sometime"};
    static constexpr std::array<std::int32_t, 3> codes{ALARM_OFF, ALARM_ON, ALARM_ON_SOMETIME};
    const std::size_t index = row >= 0 && row <= 2 ? std::size_t(row) : 0;
    // Maps the cached alarm code back to a row. ALARM_ON gives 1, ALARM_ON_SOMETIME gives 2, and
    // any other code gives 0.
    const auto restore = [this, &config] {
        setAlarm(config.alarm == ALARM_ON ? 1 : config.alarm == ALARM_ON_SOMETIME ? 2 : 0);
    };
    changeSetting("alarm", values[index], restore, [this, &config, index] {
        if (index == 0 || m_ipc_protocol.getStatus()->util_present) {
            setMuteItemState(0);
        } else {
            setMuteItemState(1);
            setMuteItemState(3);
        }
        // The mute-after-shutdown box only means something while the alarm is simply on.
        setMuteUPSAfterShutdown(index == 1 && config.mute_in_shutdown);
        setMuteUPSAfterShutdownEnable(index == 1);
        // The cached alarm code changes last, only after the daemon confirmed.
        config.alarm = codes[index];
    });
}

void halvexAppDelegate::ctrlMuteUPSAfterShutdown() {
    if (isKeyUnlocked()) {
        changeCheckBox(m_ui.config.m_checkbox_mute_ups_after_shutdown, "mute_in_shutdown",
                       m_ipc_protocol.getConfig()->mute_in_shutdown);
    }
}

void halvexAppDelegate::ctrlSensitivity() {
    if (!isKeyUnlocked() || !isCommunicationReady()) {
        return;
    }
    static constexpr std::array<std::string_view, 3> values{"low", "medium", "high"};
    QComboBox* box = m_ui.config.m_combobox_sensitivity;
    // The combo's index doubles as the cached value (0 low, 1 medium, 2 high). restore puts the
    // cached index straight back into the combo.
    const int index = box->currentIndex();
    std::int32_t& cached = m_ipc_protocol.getProperty()->volt_sensitivity;
    const std::string_view value = index >= 0 && index <= 2 ? values[std::size_t(index)] : "low";
    changeSetting(
        "sensitivity", value, [box, &cached] { box->setCurrentIndex(cached); },
        [&cached, index] { cached = index; });
}

void halvexAppDelegate::ctrlTest() {
    if (!isKeyUnlocked() || !isCommunicationReady()) {
        return;
    }
    // Button 0 is "Yes"; any other answer leaves everything as it was.
    m_prompt.showAlert(
        m_window.get(), alert_style::critical, QStringLiteral("Warning"),
        QStringLiteral(
            "Battery testing will cause UPS switch to battery mode. Do you want to continue?"),
        {QStringLiteral("Yes"), QStringLiteral("No")}, [this](int button) {
            if (button != 0) {
                return;
            }
            // Held for a while even when refused, so that a test cannot be asked for again and
            // again.
            m_timer_selftest.start(milliseconds_setting("ORVANE_SELFTEST_HOLD_MS", kSelftestHold,
                                                        kLongestSelftestHold));
            updateTestButton();
            // The reply is ignored. The hold timer started above disables the button whatever the
            // daemon answers.
            ctrlAuthIpcRequest(QByteArrayLiteral("SETUP\ndiagnostic\n\n"),
                               [](int, const QByteArray&) {});
        });
}

void halvexAppDelegate::timer_selftest_callback() {
    utility::instance().printLog("=== enter timer_selftest_callback ===");
    // Stopping the timer makes isActive() false before updateTestButton asks testButtonAllowed.
    m_timer_selftest.stop();
    updateTestButton();
}

bool halvexAppDelegate::testButtonAllowed() const {
    // The test is allowed only while settings may be changed, no battery test is running and the
    // hold timer is idle.
    return settingsChangeable() && !m_battery_testing && !m_timer_selftest.isActive();
}

void halvexAppDelegate::updateTestButton() {
    setTestButtonEnable(testButtonAllowed());
}

void halvexAppDelegate::ctrlTurnOffUPS() {
    if (isKeyUnlocked()) {
        changeCheckBox(m_ui.config.m_checkbox_turn_off_ups, "auto_off_in_shutdown",
                       m_ipc_protocol.getConfig()->auto_off_in_shutdown,
                       [this](bool on) { setTurnOffUPS(on); });
    }
}

void halvexAppDelegate::ctrlDelayOffUPS() {
    if (!isKeyUnlocked()) {
        return;
    }
    QComboBox* box = m_ui.config.m_combobox_delay_off_ups;
    // The combo's text is taken as whole minutes. Text that is not a number gives 0, which is then
    // sent as "0".
    const int minutes = box->currentText().toInt();
    std::int32_t& cached = m_ipc_protocol.getConfig()->off_delay_in_shutdown;
    const std::string value = std::to_string(minutes);
    changeSetting(
        "off_delay_in_shutdown", value, [this, &cached] { setDelayOffUPS(cached); },
        [&cached, minutes] { cached = minutes; });
}

void halvexAppDelegate::ctrlAutoTurnOnUPS() {
    if (isKeyUnlocked()) {
        changeCheckBox(m_ui.config.m_checkbox_auto_turn_on_ups, "auto_restart",
                       m_ipc_protocol.getConfig()->auto_restart,
                       [this](bool on) { setAutoTurnOnUPS(on); });
    }
}

void halvexAppDelegate::ctrlAutoStartupOS() {
    if (!isKeyUnlocked()) {
        return;
    }
    // The lambda below captures only this, so it reads the page again rather than using this
    // local.
    const config_outlets& page = m_ui.config;
    changeCheckBox(page.m_checkbox_auto_startup_os, "auto_startup_os",
                   m_ipc_protocol.getConfig()->auto_startup_os, {}, [this] {
                       const config_outlets& page = m_ui.config;
                       const std::array<QCheckBox*, 2> dependents{page.m_checkbox_auto_turn_on_ups,
                                                                  page.m_checkbox_turn_off_ups};
                       // Turning the option off only gives the two dependent boxes back to the
                       // user. Their values stay as they are.
                       if (!page.m_checkbox_auto_startup_os->isChecked()) {
                           for (QCheckBox* box : dependents) {
                               box->setEnabled(true);
                           }
                           return;
                       }
                       // Starting the computer again needs the UPS off at shutdown and on
                       // again with the power.
                       page.m_checkbox_auto_turn_on_ups->setChecked(true);
                       page.m_checkbox_auto_turn_on_ups->setEnabled(false);
                       // Each dependent change goes out as its own SETUP request through its own
                       // action, with its own confirmation and restore.
                       ctrlAutoTurnOnUPS();
                       page.m_checkbox_turn_off_ups->setChecked(true);
                       page.m_checkbox_turn_off_ups->setEnabled(false);
                       ctrlTurnOffUPS();
                   });
}

void halvexAppDelegate::ctrlForceUPSReboot() {
    if (isKeyUnlocked()) {
        changeCheckBox(m_ui.config.m_checkbox_force_ups_reboot, "force_reboot",
                       m_ipc_protocol.getConfig()->force_reboot);
    }
}

void halvexAppDelegate::ctrlSleepChangeToHibernate() {
    // The daemon's key has a "d" that the cached field has not.
    if (isKeyUnlocked()) {
        changeCheckBox(m_ui.config.m_checkbox_change_sleep_to_hibernate, "hibernated_in_sleep",
                       m_ipc_protocol.getConfig()->hibernate_in_sleep);
    }
}

void halvexAppDelegate::connectConfigActions() {
    const config_outlets& page = m_ui.config;
    // Both timers fire once per start. The self-test hold ends in timer_selftest_callback, and the
    // privileged wait shows the waiting sheet.
    m_timer_selftest.setSingleShot(true);
    connect(&m_timer_selftest, &QTimer::timeout, this, &halvexAppDelegate::timer_selftest_callback);
    m_timer_privileged_wait.setSingleShot(true);
    connect(&m_timer_privileged_wait, &QTimer::timeout, this,
            [this] { showPrivilegedWaiting(true); });
    // Only what the user does: the setters' changes raise neither signal.
    connect(page.m_radiobox_alarm_group, &QButtonGroup::idClicked, this,
            &halvexAppDelegate::ctrlAlarm);
    connect(page.m_combobox_sensitivity, &QComboBox::activated, this,
            &halvexAppDelegate::ctrlSensitivity);
    connect(page.m_combobox_delay_off_ups, &QComboBox::activated, this,
            &halvexAppDelegate::ctrlDelayOffUPS);
    connect(page.m_button_test, &QPushButton::clicked, this, &halvexAppDelegate::ctrlTest);
    // Every check box is connected to its action the same way, through clicked, which Qt raises
    // only for the user's click and not for setChecked.
    const std::pair<QCheckBox*, void (halvexAppDelegate::*)()> boxes[] = {
        {page.m_checkbox_mute_ups_after_shutdown, &halvexAppDelegate::ctrlMuteUPSAfterShutdown},
        {page.m_checkbox_turn_off_ups, &halvexAppDelegate::ctrlTurnOffUPS},
        {page.m_checkbox_auto_turn_on_ups, &halvexAppDelegate::ctrlAutoTurnOnUPS},
        {page.m_checkbox_auto_startup_os, &halvexAppDelegate::ctrlAutoStartupOS},
        {page.m_checkbox_force_ups_reboot, &halvexAppDelegate::ctrlForceUPSReboot},
        {page.m_checkbox_change_sleep_to_hibernate, &halvexAppDelegate::ctrlSleepChangeToHibernate},
    };
    for (const auto& [box, action] : boxes) {
        connect(box, &QCheckBox::clicked, this, action);
    }
    // The lock button toggles: an unlocked key is locked, and a locked one asks to be unlocked.
    connect(page.m_auth_view, &QPushButton::clicked, this, [this] {
        if (isKeyUnlocked()) {
            lockKey();
        } else {
            unlockKey();
        }
    });
    // Qt allows duplicate connections, so calling this a second time would make each action run
    // twice per click.
    connectLockAndSheets();
    connectPasswordWait();
    connectDaemonTab();
}

}  // namespace valmon::halvex
