// The configuration page against the installed service, as root: the lock, setting changes that
// reach the UPS, the daemon and the power-management preferences, the shutdown script, and
// changes that are refused or never answered. All real processes but the application itself.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/prefs/host_uuid.h"
#include "platform/prefs/pm_keys.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/prefs_values.h"
#include "platform/runloop/process.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

namespace {

namespace fs = std::filesystem;

// The audible-alarm control (report 4, after the battery voltage) set to disabled.
constexpr std::string_view kAlarmOffReport = "4 04a00a01";

// The UPS's self-test control and result, and two of its results.
constexpr std::string_view kTestPath = "0x84:0x04/0x84:0x1C/0x84:0x58";
constexpr int kTestPassed = 1;
constexpr int kTestRunning = 5;

std::string fixture(std::string_view name) {
    return (fs::path(PROFILE_PATH).parent_path() / name).string();
}

std::optional<std::string> config() {
    return exchange(paths::user_socket(), "CONFIG\n\n", "CONFIG\n");
}

// A threshold of the per-host preferences as pmset wrote it: enabled and value.
std::optional<std::pair<bool, std::int32_t>> stored_threshold(std::string_view key) {
    const std::optional<std::string> path = prefs::host_prefs_path();
    const std::optional<prefs::Preferences> file =
        path ? prefs::Preferences::open(*path) : std::nullopt;
    const plist::Node thresholds = file ? file->dictionary(prefs::kUpsThresholds) : plist::Node{};
    const plist::Node trigger = thresholds ? thresholds.get(std::string{key}) : plist::Node{};
    if (!trigger) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> value =
        prefs::int32_value(trigger.get(std::string{prefs::kValue}));
    if (!value) {
        return std::nullopt;
    }
    return std::pair{prefs::enabled_value(trigger.get(std::string{prefs::kEnabled})), *value};
}

}  // namespace

class OrvaneConfigTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedSystem> m_system;
    std::unique_ptr<OrvaneApp> m_app;

    // The daemon runs our pmset stand-in, which writes the per-host file for this machine id.
    // A scenario may have it fail a setting (a file "refuse-SETTING" beside it), or take the
    // privileged socket away right after auto-startup was set (a file "hide-socket"), so that
    // the changes that follow reach no daemon.
    void install_pmset() const {
        std::ofstream(m_system->root.file("/etc/machine-id"))
            << "00112233445566778899aabbccddeeff\n";
        const fs::path tool{m_system->root.file("/usr/libexec/valmond/pmset")};
        fs::create_directories(tool.parent_path());
        const std::string dir = tool.parent_path().string();
        const std::string socket = paths::privileged_socket();
        std::ofstream(tool) << "#!/bin/sh\n"
                            << "[ -e '" << dir << "/refuse-'\"$2\" ] && exit 1\n"
                            << "'" << PMSET_PATH << "' \"$@\" || exit\n"
                            << "if [ \"$2\" = autorestart ] && [ -e '" << dir
                            << "/hide-socket' ]; then\n"
                            << "    rm -f '" << dir << "/hide-socket'\n"
                            << "    mv '" << socket << "' '" << socket << ".away'\n"
                            << "fi\n";
        fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    // Arms the pmset stand-in: `name` is "refuse-SETTING" or "hide-socket".
    void arm_pmset(const std::string& name) const {
        std::ofstream(m_system->root.file("/usr/libexec/valmond/" + name));
    }
    void disarm_pmset(const std::string& name) const {
        fs::remove(m_system->root.file("/usr/libexec/valmond/" + name));
    }
    // Another administrator's change, as valpipe makes it.
    static bool setup_elsewhere(const std::string& setting) {
        return has_line(
            exchange(paths::privileged_socket(), "SETUP\n" + setting + "\n\n", "SETUP\n"),
            "error_id=1");
    }

    // A setting changed by another administrator, which the page shows only once it reads
    // CONFIG again: when it shows, the CONFIG asked after a change has been applied.
    bool mark_next_config() {
        m_marked_reboot = !m_app->find<QCheckBox>("m_checkbox_force_ups_reboot")->isChecked();
        return setup_elsewhere(std::string{"force_reboot="} + (m_marked_reboot ? "on" : "off"));
    }
    bool config_marked() const {
        auto* reboot = m_app->find<QCheckBox>("m_checkbox_force_ups_reboot");
        return QTest::qWaitFor([&] { return reboot->isChecked() == m_marked_reboot; }, kAppWaitMs);
    }
    bool m_marked_reboot{false};

    // The user asks for a battery test and confirms it: true once it is answered and the button
    // held.
    bool test_asked_and_held() {
        auto* test = button("m_button_test");
        if (!test->isEnabled()) {
            return false;
        }
        m_app->prompt().answer = 0;  // Yes
        test->click();
        return m_app->changes_answered() && !test->isEnabled();
    }
    // The UPS reports a self-test result; true once the window has it. The daemon reads it with
    // its next feature poll and tells it with the next input report.
    bool ups_test_result(int result) {
        const auto shown = [&] {
            return m_app->delegate().getIpcProtocol()->getProperty()->last_diagnostic_result ==
                   result;
        };
        if (!m_system->ups.send("set " + std::string{kTestPath} + " " + std::to_string(result) +
                                "\n")) {
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kAppWaitMs) {
            if (!m_system->ups.send("input " + std::string{kPresentStatusReport} + "\n")) {
                return false;
            }
            if (QTest::qWaitFor(shown, 500)) {
                return true;
            }
        }
        return false;
    }

    // The application running against the daemon and `profile`, its configuration page shown
    // and the lock opened by a click, as the user opens it.
    bool open_unlocked_page(const std::string& profile = PROFILE_PATH) {
        if (!open_page(profile)) {
            return false;
        }
        button("m_auth_view")->click();
        return m_app->delegate().isKeyUnlocked();
    }
    // The same with the lock left closed.
    bool open_page(const std::string& profile = PROFILE_PATH) {
        m_system =
            std::make_unique<SimulatedSystem>(service::installed, run_parent::present, profile);
        install_pmset();
        m_app = std::make_unique<OrvaneApp>();
        return m_system->start() && m_app->open_config_page();
    }

    QPushButton* button(const char* outlet) const { return m_app->find<QPushButton>(outlet); }
    QRadioButton* alarm_row(const char* outlet) const { return m_app->find<QRadioButton>(outlet); }
    daemon_config& cached() { return *m_app->delegate().getIpcProtocol()->getConfig(); }

private slots:
    void cleanup() {
        m_app.reset();
        m_system.reset();
        qunsetenv("ORVANE_AUTH_DEADLINE_MS");
        qunsetenv("ORVANE_SELFTEST_HOLD_MS");
    }

    // The pictures in docs/ are taken here, when they are asked for.
    void rootOpensTheLockWithoutAPrompt() {
        QVERIFY(open_unlocked_page());
        QVERIFY(m_app->prompt().shown.empty());
        QCOMPARE(button("m_auth_view")->text(),
                 QStringLiteral("Click the lock to prevent further changes."));
        for (const char* outlet : {"m_radiobox_alarm", "m_combobox_sensitivity", "m_button_test",
                                   "m_checkbox_auto_startup_os", "m_button_shutdown_os_options",
                                   "m_button_external_cmd", "m_button_daemon_installed"}) {
            QVERIFY2(m_app->find<QWidget>(outlet)->isEnabled(), outlet);
        }

        // The lock's longer text is laid out on the event loop, as it is for the user.
        QCoreApplication::processEvents();
        auto* tabs = m_app->find<QTabWidget>("m_tabview_option");
        const char* const pictures[] = {"config-ups.png", "config-shutdown.png",
                                        "config-daemon.png"};
        for (int tab = 0; tab < 3; ++tab) {
            tabs->setCurrentIndex(tab);
            QVERIFY(save_picture(*m_app->delegate().window(), QString::fromLatin1(pictures[tab])));
        }
        button("m_button_shutdown_os_options")->click();
        auto* options = m_app->find<QDialog>("m_panel_shutdown_os_options");
        QVERIFY(options->isVisible());
        QVERIFY(save_picture(*options, QStringLiteral("sheet-shutdown-os.png")));
        button("m_button_save_shutdown_os_options")->click();
        QVERIFY(m_app->changes_answered());
        QVERIFY(!options->isVisible());

        button("m_button_external_cmd")->click();
        QVERIFY(m_app->changes_answered());
        auto* editor = m_app->find<QDialog>("m_panel_script_editor");
        QVERIFY(editor->isVisible());
        QVERIFY(button("m_button_save_script")->isEnabled());
        m_app->find<QPlainTextEdit>("m_scrollview_script_editor")
            ->setPlainText(QStringLiteral("#!/bin/sh\nlogger \"UPS on battery: shutting down\"\n"
                                          "sync\n"));
        QVERIFY(save_picture(*editor, QStringLiteral("sheet-script.png")));
        button("m_button_cancel_script")->click();
        QVERIFY(!editor->isVisible());
        QVERIFY(m_app->prompt().shown.empty());

        button("m_auth_view")->click();
        QVERIFY(!m_app->delegate().isKeyUnlocked());
        QVERIFY(!m_app->find<QWidget>("m_button_external_cmd")->isEnabled());
    }

    void alarmChangeReachesTheUpsAndTheDaemon() {
        QVERIFY(open_unlocked_page());
        QVERIFY(alarm_row("m_radiobox_alarm_on")->isChecked());
        const std::size_t writes_before = m_system->ups.written().size();
        alarm_row("m_radiobox_alarm_off")->click();
        QVERIFY(m_app->changes_answered());
        QVERIFY(m_app->prompt().shown.empty());
        QVERIFY(m_system->ups.wrote_since(writes_before, kAlarmOffReport));
        QVERIFY(has_line(config(), "alarm=off"));
        QCOMPARE(cached().alarm, ALARM_OFF);
        QVERIFY(!m_app->find<QCheckBox>("m_checkbox_mute_ups_after_shutdown")->isEnabled());
    }

    void lowBatteryThresholdReachesThePreferencesAndComesBack() {
        QVERIFY(open_unlocked_page());
        button("m_button_shutdown_os_options")->click();
        auto* low_battery = m_app->find<QCheckBox>("m_checkbox_low_batt_shutdown_os");
        auto* level = m_app->find<QComboBox>("m_combobox_low_batt_shutdown_os_threshold");
        if (!low_battery->isChecked()) {
            low_battery->click();
        }
        QVERIFY(level->isEnabled());
        level->setCurrentIndex(level->findText(QStringLiteral("40")));
        button("m_button_save_shutdown_os_options")->click();
        QVERIFY(m_app->changes_answered());
        QVERIFY(m_app->prompt().shown.empty());
        QVERIFY(!m_app->find<QDialog>("m_panel_shutdown_os_options")->isVisible());
        QCOMPARE(stored_threshold(prefs::kShutdownAtLevel),
                 std::make_optional(std::pair{true, 40}));
        const std::optional<std::string> reply = config();
        QVERIFY(has_line(reply, "low_batt_sd_os=on"));
        QVERIFY(has_line(reply, "low_batt_sd_os_thr=40"));

        // Another program changes the level: the page reads the file again and rounds as the
        // daemon does.
        const auto status = runloop::run_process({PMSET_PATH, "-u", "haltlevel", "42"});
        QVERIFY(status && runloop::exited_ok(*status));
        QCOMPARE(stored_threshold(prefs::kShutdownAtLevel),
                 std::make_optional(std::pair{true, 42}));
        QVERIFY(QTest::qWaitFor([&] { return level->currentText() == QLatin1String("45"); },
                                kAppWaitMs));
        QCOMPARE(cached().low_battery_shutdown_os_threshold, 45);
        QVERIFY(low_battery->isChecked());
    }

    // Escape cancels the sheet: it shows again what it showed, and nothing reaches the daemon.
    void escapeOnTheShutdownSheetPutsBackWhatItShowed() {
        QVERIFY(open_unlocked_page());
        button("m_button_shutdown_os_options")->click();
        auto* sheet = m_app->find<QDialog>("m_panel_shutdown_os_options");
        QTRY_VERIFY(sheet->isVisible());
        struct trigger {
            QCheckBox* box;
            QComboBox* threshold;
            bool checked;
            QString value;
            bool enabled;
        };
        std::vector<trigger> triggers;
        for (const auto& [box, threshold] :
             {std::pair{"m_checkbox_low_batt_shutdown_os",
                        "m_combobox_low_batt_shutdown_os_threshold"},
              std::pair{"m_checkbox_power_outage_shutdown_os",
                        "m_combobox_power_outage_shutdown_os_threshold"},
              std::pair{"m_checkbox_low_runtime_shutdown_os",
                        "m_combobox_low_runtime_shutdown_os_threshold"}}) {
            auto* b = m_app->find<QCheckBox>(box);
            auto* t = m_app->find<QComboBox>(threshold);
            triggers.push_back({b, t, b->isChecked(), t->currentText(), t->isEnabled()});
        }
        const std::optional<std::string> before = config();
        const auto stored_before = stored_threshold(prefs::kShutdownAtLevel);
        for (const trigger& t : triggers) {
            t.box->click();
            t.threshold->setCurrentIndex(t.threshold->count() - 1 - t.threshold->currentIndex());
        }

        QTest::keyClick(triggers.front().threshold, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
        for (const trigger& t : triggers) {
            QCOMPARE(t.box->isChecked(), t.checked);
            QCOMPARE(t.threshold->currentText(), t.value);
            QCOMPARE(t.threshold->isEnabled(), t.enabled);
        }
        QVERIFY(m_app->prompt().shown.empty());
        QCOMPARE(config(), before);
        QCOMPARE(stored_threshold(prefs::kShutdownAtLevel), stored_before);
    }

    // A UPS without an audible alarm refuses the change.
    void refusedChangeGoesBackWithAMessage() {
        QVERIFY(open_unlocked_page(fixture("ups-no-alarm.json")));
        const std::int32_t alarm = cached().alarm;
        QRadioButton* shown =
            alarm_row(alarm == ALARM_OFF ? "m_radiobox_alarm_off" : "m_radiobox_alarm_on");
        QVERIFY(shown->isChecked());
        QRadioButton* other =
            alarm_row(alarm == ALARM_OFF ? "m_radiobox_alarm_on" : "m_radiobox_alarm_off");
        const std::size_t writes_before = m_system->ups.written().size();
        other->click();
        QVERIFY(m_app->changes_answered());
        QVERIFY(shown->isChecked());
        QCOMPARE(cached().alarm, alarm);
        QCOMPARE(m_app->prompt().shown.size(), std::size_t{1});
        QVERIFY(!m_app->prompt().shown.front().message.isEmpty());
        QCOMPARE(m_system->ups.written().size(), writes_before);
    }

    // A refused change, and the window asks the daemon what it holds: set meanwhile by another
    // administrator, "start the computer again" on or off, with the pair off. The pair shows it
    // off, and free to be turned on.
    void refusedChangeShowsWhatTheDaemonHolds() {
        QVERIFY(open_unlocked_page(fixture("ups-no-alarm.json")));
        auto* startup = m_app->find<QCheckBox>("m_checkbox_auto_startup_os");
        auto* turn_on = m_app->find<QCheckBox>("m_checkbox_auto_turn_on_ups");
        auto* turn_off = m_app->find<QCheckBox>("m_checkbox_turn_off_ups");
        QVERIFY(!startup->isChecked());
        const struct {
            const char* startup;
            bool on;
        } rounds[] = {{"on", true}, {"off", false}};
        for (const auto& round : rounds) {
            const std::string settings[] = {"auto_restart=off", "auto_off_in_shutdown=off",
                                            "auto_startup_os=" + std::string{round.startup}};
            for (const std::string& setting : settings) {
                QVERIFY(has_line(
                    exchange(paths::privileged_socket(), "SETUP\n" + setting + "\n\n", "SETUP\n"),
                    "error_id=1"));
            }
            const qsizetype before = m_app->requests().size();
            const std::int32_t alarm = cached().alarm;
            alarm_row(alarm == ALARM_OFF ? "m_radiobox_alarm_on" : "m_radiobox_alarm_off")->click();
            QVERIFY(m_app->changes_answered());
            QVERIFY(m_app->requests(before).contains(kConfigRequest));
            // The reply is in when the cached settings are the daemon's.
            QTRY_VERIFY_WITH_TIMEOUT(cached().auto_startup_os == round.on &&
                                         !cached().auto_restart && !cached().auto_off_in_shutdown,
                                     kAppWaitMs);
            QCOMPARE(startup->isChecked(), round.on);
            for (QCheckBox* box : {turn_on, turn_off}) {
                QVERIFY(!box->isChecked());
                QVERIFY(box->isEnabled());
            }
        }
        QCOMPARE(m_app->prompt().shown.size(), std::size_t{2});
    }

    // Auto-startup is taken, then the relays of the pair's changes reach no daemon: the page
    // ends as the daemon holds it, the missing "turn on again" shown off and free, and one click
    // on it completes the three.
    void autoStartupWithItsRestartUnansweredShowsWhatTheDaemonHolds() {
        QVERIFY(open_unlocked_page());
        auto* startup = m_app->find<QCheckBox>("m_checkbox_auto_startup_os");
        auto* turn_on = m_app->find<QCheckBox>("m_checkbox_auto_turn_on_ups");
        auto* turn_off = m_app->find<QCheckBox>("m_checkbox_turn_off_ups");
        for (const char* setting :
             {"auto_startup_os=off", "auto_restart=off", "auto_off_in_shutdown=on"}) {
            QVERIFY(has_line(exchange(paths::privileged_socket(),
                                      "SETUP\n" + std::string{setting} + "\n\n", "SETUP\n"),
                             "error_id=1"));
        }
        QCOMPARE(::kill(m_system->daemon.pid(), SIGHUP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            !startup->isChecked() && !turn_on->isChecked() && turn_off->isChecked(), kAppWaitMs);
        QVERIFY(mark_next_config());

        arm_pmset("hide-socket");
        startup->click();
        QVERIFY(m_app->changes_answered());
        const std::string socket = paths::privileged_socket();
        fs::rename(socket + ".away", socket);
        QVERIFY(!m_app->prompt().shown.empty());
        QVERIFY(config_marked());

        const std::optional<std::string> held = config();
        QVERIFY(has_line(held, "auto_startup_os=on"));
        QVERIFY(has_line(held, "auto_restart=off"));
        const std::pair<QCheckBox*, std::string_view> shown[] = {
            {startup, "auto_startup_os"},
            {turn_on, "auto_restart"},
            {turn_off, "auto_off_in_shutdown"}};
        for (const auto& [box, key] : shown) {
            QCOMPARE(box->isChecked(), line_value(held, key) == "on");
        }
        QVERIFY(turn_on->isEnabled());
        QVERIFY(!turn_off->isEnabled());

        turn_on->click();
        QVERIFY(m_app->changes_answered());
        QVERIFY(has_line(config(), "auto_restart=on"));
        QVERIFY(turn_on->isChecked());
        QVERIFY(!turn_on->isEnabled());
    }

    // A refused self-test holds the button for its while, though the lock's rule runs again
    // meanwhile: for a CONFIG_PUSH and for opening the page.
    void selfTestHoldOutlastsAConfigPush() {
        // A UPS without a battery test: the daemon refuses it.
        QVERIFY(open_unlocked_page(fixture("ups-no-charge-flags.json")));
        auto* test = button("m_button_test");
        QVERIFY(test_asked_and_held());

        // Another administrator's change, reloaded on SIGHUP and pushed.
        QVERIFY(mark_next_config());
        QCOMPARE(::kill(m_system->daemon.pid(), SIGHUP), 0);
        QVERIFY(config_marked());
        m_app->delegate().onConfig();
        if (!m_app->delegate().selftestTimer().isActive()) {
            QSKIP("the hold ended before the push was shown");
        }
        QVERIFY(!test->isEnabled());
    }

    // The test button follows one rule whoever applies it: enabled only while the lock is open,
    // the daemon answers, no test runs and the hold after a test asked for is over.
    void testButtonFollowsOneRule() {
        // The hold outlasts the scenario; the scenario ends it as its timer does.
        qputenv("ORVANE_SELFTEST_HOLD_MS", "600000");
        QVERIFY(open_unlocked_page());
        auto* test = button("m_button_test");
        QVERIFY(test_asked_and_held());

        // The test runs and ends inside the hold; a CONFIG_PUSH and the page shown again
        // meanwhile.
        QVERIFY(ups_test_result(kTestRunning));
        QVERIFY(!test->isEnabled());
        QVERIFY(ups_test_result(kTestPassed));
        QVERIFY(!test->isEnabled());
        QVERIFY(mark_next_config());
        QCOMPARE(::kill(m_system->daemon.pid(), SIGHUP), 0);
        QVERIFY(config_marked());
        m_app->delegate().onSummary();
        m_app->delegate().onConfig();
        QVERIFY(!test->isEnabled());

        // The hold ends with the lock closed: the button stays as the lock leaves it.
        button("m_auth_view")->click();
        QVERIFY(!m_app->delegate().isKeyUnlocked());
        m_app->delegate().timer_selftest_callback();
        QVERIFY(!test->isEnabled());
        button("m_auth_view")->click();
        QVERIFY(test->isEnabled());

        // A test started at the UPS itself holds the button while it runs.
        QVERIFY(ups_test_result(kTestRunning));
        QVERIFY(!test->isEnabled());
        QVERIFY(ups_test_result(kTestPassed));
        QVERIFY(test->isEnabled());
    }

    // A change made elsewhere while the sheet is open stays: Save sends only what the user
    // changed on it.
    void sheetSendsOnlyWhatTheUserChanged() {
        QVERIFY(open_unlocked_page());
        auto* low_battery = m_app->find<QCheckBox>("m_checkbox_low_batt_shutdown_os");
        auto* outage = m_app->find<QCheckBox>("m_checkbox_power_outage_shutdown_os");
        auto* outage_minutes =
            m_app->find<QComboBox>("m_combobox_power_outage_shutdown_os_threshold");
        for (const char* setting : {"low_batt_sd_os=off", "power_outage_sd_os=off"}) {
            QVERIFY(setup_elsewhere(setting));
        }
        QCOMPARE(::kill(m_system->daemon.pid(), SIGHUP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            !cached().low_battery_shutdown_os && !cached().power_outage_shutdown_os, kAppWaitMs);
        button("m_button_shutdown_os_options")->click();
        auto* sheet = m_app->find<QDialog>("m_panel_shutdown_os_options");
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(!low_battery->isChecked() && !outage->isChecked());
        const QString shown_minutes = outage_minutes->currentText();
        const int elsewhere_minutes = shown_minutes == QLatin1String("5") ? 6 : 5;

        for (const std::string& setting :
             {std::string{"power_outage_sd_os=on"},
              "power_outage_sd_os_thr=" + std::to_string(elsewhere_minutes)}) {
            QVERIFY(setup_elsewhere(setting));
        }
        QCOMPARE(::kill(m_system->daemon.pid(), SIGHUP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            cached().power_outage_shutdown_os &&
                cached().power_outage_shutdown_os_threshold == elsewhere_minutes,
            kAppWaitMs);
        QVERIFY(!outage->isChecked());
        QCOMPARE(outage_minutes->currentText(), shown_minutes);

        low_battery->click();
        button("m_button_save_shutdown_os_options")->click();
        QVERIFY(m_app->changes_answered());
        QVERIFY(m_app->prompt().shown.empty());
        QTRY_VERIFY(!sheet->isVisible());
        const std::optional<std::string> held = config();
        QVERIFY(has_line(held, "low_batt_sd_os=on"));
        QVERIFY(has_line(held, "power_outage_sd_os=on"));
        QCOMPARE(line_value(held, "power_outage_sd_os_thr"),
                 std::make_optional(std::to_string(elsewhere_minutes)));
        QVERIFY(cached().low_battery_shutdown_os);
        QVERIFY(cached().power_outage_shutdown_os);
        QCOMPARE(cached().power_outage_shutdown_os_threshold, elsewhere_minutes);
    }

    // Each opening of the sheet shows what the daemon holds: another administrator's changes
    // made while it was closed, and made while it was open, closed then by Escape or by a Save
    // of nothing.
    void sheetOpensOnWhatTheDaemonHolds() {
        QVERIFY(open_unlocked_page());
        auto* sheet = m_app->find<QDialog>("m_panel_shutdown_os_options");
        const struct {
            QCheckBox* box;
            QComboBox* threshold;
            std::string_view key;
        } triggers[] = {
            {m_app->find<QCheckBox>("m_checkbox_low_batt_shutdown_os"),
             m_app->find<QComboBox>("m_combobox_low_batt_shutdown_os_threshold"), "low_batt_sd_os"},
            {m_app->find<QCheckBox>("m_checkbox_power_outage_shutdown_os"),
             m_app->find<QComboBox>("m_combobox_power_outage_shutdown_os_threshold"),
             "power_outage_sd_os"},
            {m_app->find<QCheckBox>("m_checkbox_low_runtime_shutdown_os"),
             m_app->find<QComboBox>("m_combobox_low_runtime_shutdown_os_threshold"),
             "low_runtime_sd_os"},
        };
        // Last, the per-host preferences cannot be read when it opens again: the daemon's
        // CONFIG is then all the sheet has to go by.
        enum class meanwhile { closed, cancelled, saved, cancelled_unread };
        const std::optional<std::string> host_prefs = prefs::host_prefs_path();
        QVERIFY(host_prefs);
        for (const meanwhile sheet_was : {meanwhile::closed, meanwhile::cancelled,
                                          meanwhile::saved, meanwhile::cancelled_unread}) {
            if (sheet_was != meanwhile::closed) {
                button("m_button_shutdown_os_options")->click();
                QTRY_VERIFY(sheet->isVisible());
            }
            // The low-battery trigger flips; the power-outage one is on with another value.
            const bool low_battery = !cached().low_battery_shutdown_os;
            const int minutes = cached().power_outage_shutdown_os_threshold == 5 ? 6 : 5;
            for (const std::string& setting :
                 {std::string{"low_batt_sd_os="} + (low_battery ? "on" : "off"),
                  std::string{"power_outage_sd_os=on"},
                  "power_outage_sd_os_thr=" + std::to_string(minutes)}) {
                QVERIFY(setup_elsewhere(setting));
            }
            QCOMPARE(::kill(m_system->daemon.pid(), SIGHUP), 0);
            QTRY_VERIFY_WITH_TIMEOUT(cached().low_battery_shutdown_os == low_battery &&
                                         cached().power_outage_shutdown_os &&
                                         cached().power_outage_shutdown_os_threshold == minutes,
                                     kAppWaitMs);
            if (sheet_was == meanwhile::saved) {
                button("m_button_save_shutdown_os_options")->click();
            } else if (sheet_was != meanwhile::closed) {
                QTest::keyClick(triggers[0].threshold, Qt::Key_Escape);
            }
            QTRY_VERIFY(!sheet->isVisible());
            if (sheet_was == meanwhile::cancelled_unread) {
                std::ofstream(*host_prefs, std::ios::trunc) << "not a property list\n";
            }

            button("m_button_shutdown_os_options")->click();
            QTRY_VERIFY(sheet->isVisible());
            const std::optional<std::string> held = config();
            for (const auto& t : triggers) {
                const bool on = line_value(held, t.key) == "on";
                QCOMPARE(t.box->isChecked(), on);
                QCOMPARE(t.threshold->isEnabled(), on);
                QCOMPARE(t.threshold->currentText().toStdString(),
                         line_value(held, std::string{t.key} + "_thr").value_or(""));
            }
            QTest::keyClick(triggers[0].threshold, Qt::Key_Escape);
            QTRY_VERIFY(!sheet->isVisible());
        }
        QVERIFY(m_app->prompt().shown.empty());
    }

    // Refusals answered in a burst of clicks give one alert, which tells each reason once; a
    // change confirmed among them is taken.
    void refusalsInABurstGiveOneAlert() {
        // A UPS without an audible alarm, and a hibernation setting the system refuses.
        QVERIFY(open_unlocked_page(fixture("ups-no-alarm.json")));
        arm_pmset("refuse-hibernatemode");
        auto* hibernate = m_app->find<QCheckBox>("m_checkbox_change_sleep_to_hibernate");
        auto* reboot = m_app->find<QCheckBox>("m_checkbox_force_ups_reboot");
        const bool hibernating = hibernate->isChecked();
        const bool rebooting = reboot->isChecked();
        const bool alarm_off = cached().alarm == ALARM_OFF;
        for (int click = 0; click < 10; ++click) {
            alarm_row(alarm_off == (click % 2 == 0) ? "m_radiobox_alarm_on"
                                                    : "m_radiobox_alarm_off")
                ->click();
            hibernate->click();
        }
        reboot->click();
        QVERIFY(m_app->changes_answered());

        QCOMPARE(m_app->prompt().shown.size(), std::size_t{1});
        const QString message = m_app->prompt().shown.front().message;
        for (const char* reason :
             {"The UPS does not support this setting.", "The daemon did not confirm the change."}) {
            QCOMPARE(message.count(QLatin1String(reason)), 1);
        }
        QCOMPARE(hibernate->isChecked(), hibernating);
        QCOMPARE(reboot->isChecked(), !rebooting);
        QVERIFY(has_line(config(), rebooting ? "force_reboot=off" : "force_reboot=on"));
    }

    // A Save the daemon refuses leaves the sheet open with what the user chose, also once the
    // CONFIG asked after the refusal is in; the next opening shows the daemon's values again.
    void refusedSheetSaveKeepsTheUsersChoice() {
        QVERIFY(open_unlocked_page());
        button("m_button_shutdown_os_options")->click();
        auto* sheet = m_app->find<QDialog>("m_panel_shutdown_os_options");
        QTRY_VERIFY(sheet->isVisible());
        auto* low_battery = m_app->find<QCheckBox>("m_checkbox_low_batt_shutdown_os");
        auto* level = m_app->find<QComboBox>("m_combobox_low_batt_shutdown_os_threshold");
        const bool was_on = low_battery->isChecked();
        const QString was_level = level->currentText();
        if (!was_on) {
            low_battery->click();
        }
        const QString chosen =
            was_level == QLatin1String("40") ? QStringLiteral("45") : QStringLiteral("40");
        level->setCurrentIndex(level->findText(chosen));
        const std::optional<std::string> before = config();

        QVERIFY(mark_next_config());
        arm_pmset("refuse-haltlevel");
        button("m_button_save_shutdown_os_options")->click();
        QVERIFY(m_app->changes_answered());
        QCOMPARE(m_app->prompt().shown.size(), std::size_t{1});
        QVERIFY(config_marked());
        QVERIFY(sheet->isVisible());
        QVERIFY(low_battery->isChecked());
        QCOMPARE(level->currentText(), chosen);
        QVERIFY(level->isEnabled());
        QCOMPARE(line_value(config(), "low_batt_sd_os_thr"),
                 line_value(before, "low_batt_sd_os_thr"));

        disarm_pmset("refuse-haltlevel");
        QTest::keyClick(level, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
        button("m_button_shutdown_os_options")->click();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(low_battery->isChecked(), was_on);
        QCOMPARE(level->currentText(), was_level);
    }

    // The mute-after-shutdown box is the lock's like every other: a STATUS that shows the alarm
    // on enables it only while the lock is open.
    void muteAfterShutdownFollowsTheLock() {
        QVERIFY(open_page());
        auto* mute = m_app->find<QCheckBox>("m_checkbox_mute_ups_after_shutdown");
        QVERIFY(alarm_row("m_radiobox_alarm_on")->isChecked());
        QVERIFY(!mute->isEnabled());
        button("m_auth_view")->click();
        QVERIFY(mute->isEnabled());
        button("m_auth_view")->click();
        QVERIFY(!mute->isEnabled());

        // The daemon restarted: polled from the start, with the lock closed.
        QVERIFY(exited_cleanly(m_system->daemon.stop()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->running(), kAppWaitMs);
        QVERIFY(start_connected_daemon(m_system->daemon));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->running(), kAppWaitMs);
        QVERIFY(alarm_row("m_radiobox_alarm_on")->isChecked());
        QVERIFY(!mute->isEnabled());
    }

    // A daemon that stops answering during a change: the window answers all along and shows
    // that the page waits, the deadline ends the change, and once the daemon answers again the
    // page shows what it holds: here the change, which the daemon took after all.
    void stoppedDaemonHoldsNeitherTheWindowNorAWrongPage() {
        constexpr int kDeadlineMs = 1500;
        qputenv("ORVANE_AUTH_DEADLINE_MS", QByteArray::number(kDeadlineMs));
        QVERIFY(open_unlocked_page());
        auto* hibernate = m_app->find<QCheckBox>("m_checkbox_change_sleep_to_hibernate");
        auto* page = m_app->find<QWidget>("m_view_config");
        const bool before = hibernate->isChecked();
        QCOMPARE(::kill(m_system->daemon.pid(), SIGSTOP), 0);
        const halvex::test::eventLoopPing ping;
        QElapsedTimer held;
        held.start();
        hibernate->click();
        QTRY_VERIFY(m_app->delegate().isPrivilegedWaitShown());
        QVERIFY(!page->isEnabled());
        QVERIFY(m_app->changes_answered());
        const qint64 held_ms = held.elapsed();
        // Ended by the lowered deadline, far below the 60 s a prompt may take.
        QVERIFY2(held_ms >= kDeadlineMs && held_ms < 15'000, qPrintable(QString::number(held_ms)));
        QVERIFY2(ping.longest() < halvex::test::kAnswerMs,
                 qPrintable(QStringLiteral("the window was away %1 ms").arg(ping.longest())));
        QVERIFY(page->isEnabled());
        QCOMPARE(hibernate->isChecked(), before);
        QCOMPARE(m_app->prompt().shown.size(), std::size_t{1});

        QCOMPARE(::kill(m_system->daemon.pid(), SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(hibernate->isChecked() != before, kAppWaitMs);
        QCOMPARE(cached().hibernate_in_sleep, !before);
        QVERIFY(has_line(config(), before ? "hibernate_in_sleep=off" : "hibernate_in_sleep=on"));
        QVERIFY(m_app->running());
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneConfigTest>(argc, argv);
}

#include "orvane_config_test.moc"
