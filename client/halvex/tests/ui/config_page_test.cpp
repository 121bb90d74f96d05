// The configuration page's setters, hide rules and lock, and the daemon tab's upgrade offer for
// each VERSION reply, offscreen in a temporary root.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "client/halvex/core/daemon_version.h"
#include "client/halvex/core/preferences.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex::test {

namespace {

// Sentinel written into the installation label before each case, so a case that expects it shows
// that the VERSION reply left the label alone.
constexpr const char* kUnchanged = "(unchanged)";

// One row of the VERSION table: the daemon's minor version, the reply's compatibility answer, and
// what the tab is expected to show afterwards.
struct upgrade_case {
    const char* what;
    std::uint32_t minor;  // of daemon 1.x; the application is 1.1
    // The answer passed to setUpgradeState; the table uses 0, 1 and 2, plus 7 as an answer outside
    // those.
    unsigned compatible;
    bool upgrade_shown;
    bool install_shown;
    const char* text;
    bool app_note_shown;
    // True when the case expects the directory monitor to be closed after the reply.
    bool disconnects;
};

}  // namespace

// Each slot runs against a fresh root and delegate, built in init and torn down in cleanup.
class configPageTest : public QObject {
    Q_OBJECT

private:
    // The delegate is reset before the root in cleanup, so it never outlives the temporary root it
    // works in.
    std::unique_ptr<appRoot> m_root;
    // Declared before m_delegate, so it is destroyed after the delegate that holds it by
    // reference.
    recordingPrompt m_prompt;
    std::unique_ptr<halvexAppDelegate> m_delegate;

    // Looks the outlet up by object name among the window's children; the result is null when no
    // child has that name.
    template <typename Widget>
    Widget* find(const char* outlet) {
        return m_delegate->window()->findChild<Widget*>(QString::fromLatin1(outlet));
    }
    // Rows 0, 1 and 2 are off, on and on-sometime, the order setAlarm and setAlarmItemHidden use.
    QWidget* alarm_row(int row) {
        static constexpr const char* rows[] = {"m_radiobox_alarm_off", "m_radiobox_alarm_on",
                                               "m_radiobox_alarm_on_sometime"};
        return find<QRadioButton>(rows[row]);
    }

    // The tab as it was before the reply: upgrade offer hidden, install button shown, the
    // application's upgrade note shown, a connection being watched for.
    void reset_tab() {
        m_delegate->setUpgradeHidden(true);
        m_delegate->setInstallHidden(false);
        // Overwritten so that a reply that does not touch the label leaves kUnchanged in it.
        find<QLabel>("m_text_daemon_installation_info")->setText(QString::fromLatin1(kUnchanged));
        find<QLabel>("m_text_app_upgrade_info")->show();
        // The monitor is opened here so each case can tell, through isDirectoryMonitorOpen,
        // whether the reply disconnected it.
        QVERIFY(m_delegate->createDirectoryMonitor());
    }
    void apply(std::uint32_t minor, unsigned compatible) {
        // The application is 1.1, so minor 0, 1 or 2 makes the daemon older, equal or newer.
        version_info& daemon = *m_delegate->getIpcProtocol()->getVersionInfo();
        daemon.major = 1;
        daemon.minor = minor;
        daemon.compatible = compatible;
        // Called only after the cached version is written, so the reply is judged against this
        // case's version.
        m_delegate->setUpgradeState(compatible);
    }

private slots:
    void init() {
        m_root = std::make_unique<appRoot>();
        // Stored preferences are removed only after the new root exists, so the delegate built
        // next starts from none in that root.
        preferences::removePreferences();
        m_delegate = std::make_unique<halvexAppDelegate>(m_prompt);
    }
    void cleanup() {
        m_delegate.reset();
        m_root.reset();
    }

    void alarmRowsAndTheMuteBox() {
        halvexAppDelegate& d = *m_delegate;
        d.setAlarm(2);
        // Rows 3 and -1 are outside 0 to 2; the test expects both to be ignored, leaving row 2
        // checked.
        d.setAlarm(3);
        d.setAlarm(-1);
        QVERIFY(find<QRadioButton>("m_radiobox_alarm_on_sometime")->isChecked());
        // Hiding the checked row moves the check to row 1 and also hides the mute box; showing the
        // row again brings both back.
        d.setAlarmItemHidden(2, true);
        QVERIFY(find<QRadioButton>("m_radiobox_alarm_on")->isChecked());
        QVERIFY(alarm_row(2)->isHidden());
        QVERIFY(find<QCheckBox>("m_checkbox_mute_ups_after_shutdown")->isHidden());
        d.setAlarmItemHidden(2, false);
        QVERIFY(!alarm_row(2)->isHidden());
        QVERIFY(!find<QCheckBox>("m_checkbox_mute_ups_after_shutdown")->isHidden());
    }

    void hiddenTabsComeBackAtTheirPlace() {
        auto* tabs = find<QTabWidget>("m_tabview_option");
        // Hiding tab 1 and then tab 0 and showing tab 1 again must still leave the shutdown tab at
        // index 1, so hidden tabs keep their place rather than shifting the others.
        m_delegate->setTabViewItemHidden(1, true);
        m_delegate->setTabViewItemHidden(0, true);
        m_delegate->setTabViewItemHidden(1, false);
        QCOMPARE(tabs->indexOf(find<QWidget>("m_tabview_shutdown")), 1);
        QVERIFY(tabs->isTabVisible(1));
        QVERIFY(!tabs->isTabVisible(0));
        m_delegate->setTabViewItemHidden(0, false);
        QVERIFY(tabs->isTabVisible(0));
    }

    // Auto-startup holds the pair's boxes that are on; one the daemon holds off shows off.
    void autoStartupHoldsTurnOffAndTurnOn() {
        halvexAppDelegate& d = *m_delegate;
        d.setAutoStartupOS(true);
        d.setTurnOffUPS(true);
        d.setAutoTurnOnUPS(false);
        // Turn-off was set on, so auto-startup holds it checked and disabled; auto-turn-on was set
        // off and stays unchecked.
        auto* turn_off = find<QCheckBox>("m_checkbox_turn_off_ups");
        QVERIFY(turn_off->isChecked());
        QVERIFY(!turn_off->isEnabled());
        QVERIFY(!find<QCheckBox>("m_checkbox_auto_turn_on_ups")->isChecked());
    }

    void thresholdsAcceptOnlyTheirRanges() {
        halvexAppDelegate& d = *m_delegate;
        auto* level = find<QComboBox>("m_combobox_low_batt_shutdown_os_threshold");
        auto* minutes = find<QComboBox>("m_combobox_power_outage_shutdown_os_threshold");
        d.setLowBatteryShutdownOsThreshold(90);
        // 90 is accepted and 91 is ignored, so the level list stops at 90.
        d.setLowBatteryShutdownOsThreshold(91);
        QCOMPARE(level->currentText(), QStringLiteral("90"));
        d.setPowerOutageShutdownOsThreshold(10);
        // Both 0 and 11 are ignored, leaving the 10 set just before.
        d.setPowerOutageShutdownOsThreshold(0);
        d.setPowerOutageShutdownOsThreshold(11);
        QCOMPARE(minutes->currentText(), QStringLiteral("10"));
    }

    void unlockingBeforeConfigEnablesOnlyTheInstallButtons() {
        m_delegate->unlockKey();  // root: no prompt
        QVERIFY(m_delegate->isKeyUnlocked());
        // Before any CONFIG is applied, unlocking enables the install button and leaves the
        // configuration controls disabled; locking disables it again.
        QVERIFY(find<QPushButton>("m_button_daemon_installed")->isEnabled());
        QVERIFY(!find<QCheckBox>("m_checkbox_auto_startup_os")->isEnabled());
        QVERIFY(!find<QPushButton>("m_button_test")->isEnabled());
        m_delegate->lockKey();
        QVERIFY(!find<QPushButton>("m_button_daemon_installed")->isEnabled());
    }

    void versionsCompareByMajorAndMinorOnly() {
        // The third component is ignored: 1.1.0 and 1.1.9 compare equal.
        QCOMPARE(versionCompare(version_from_text("1.1.0"), version_from_text("1.1.9")), 0);
        // Major decides before minor, so 2.0 is newer than 1.999.
        QCOMPARE(versionCompare(version_from_text("2.0"), version_from_text("1.999")), 1);
        QCOMPARE(versionCompare(version_from_text("1.0"), version_from_text("1.1.1")), -1);
    }

    void upgradeOfferFollowsTheDaemonsVersion() {
        // Every pairing of older, equal or newer with the compatible answers 0, 1 and 2, and one
        // undefined answer.
        const upgrade_case cases[] = {
            {"older, compatible", 0, 1, true, true,
             "Daemon has been installed, but it's not up to date.", false, false},
            {"older, unknown", 0, 0, true, true,
             "Daemon has been installed, but it's not up to date.", false, false},
            {"equal, compatible", 1, 1, false, true, "Daemon has been installed.", false, false},
            {"equal, unknown", 1, 0, false, true, "Daemon has been installed.", false, false},
            {"newer, compatible", 2, 1, false, true, kUnchanged, false, false},
            {"newer, unknown", 2, 0, false, true, kUnchanged, false, false},
            {"older, incompatible", 0, 2, true, true,
             "Daemon has been installed, but it's out of date and incompatible.", false, true},
            {"equal, incompatible", 1, 2, false, true, kUnchanged, false, true},
            {"newer, incompatible", 2, 2, false, false,
             "Daemon has been installed, but the application is incompatible with daemon and out "
             "of date.",
             true, true},
            {"older, undefined answer", 0, 7, false, true, kUnchanged, false, false},
        };
        // Each case starts from the same tab state and closes the monitor at the end, so the next
        // reset_tab can open it again.
        for (const upgrade_case& c : cases) {
            reset_tab();
            apply(c.minor, c.compatible);
            // A control counts as shown when it is not hidden, so each check passes only when
            // visibility matches the expectation.
            QVERIFY2(find<QPushButton>("m_button_daemon_upgrade")->isHidden() != c.upgrade_shown,
                     c.what);
            QVERIFY2(find<QLabel>("m_text_upgrade_button_info")->isHidden() != c.upgrade_shown,
                     c.what);
            QVERIFY2(find<QPushButton>("m_button_daemon_installed")->isHidden() != c.install_shown,
                     c.what);
            QVERIFY2(find<QLabel>("m_text_install_button_info")->isHidden() != c.install_shown,
                     c.what);
            QCOMPARE(find<QLabel>("m_text_daemon_installation_info")->text(),
                     QString::fromLatin1(c.text));
            QVERIFY2(find<QLabel>("m_text_app_upgrade_info")->isHidden() != c.app_note_shown,
                     c.what);
            QVERIFY2(m_delegate->isDirectoryMonitorOpen() != c.disconnects, c.what);
            m_delegate->closeDirectoryMonitor();
        }
    }

    void aloneModeIgnoresTheVersion() {
        // In alone mode even an older, incompatible daemon leaves the upgrade button hidden, the
        // application's note shown and the monitor open.
        m_delegate->startAloneMode(3600);
        reset_tab();
        apply(0, 2);
        QVERIFY(find<QPushButton>("m_button_daemon_upgrade")->isHidden());
        QVERIFY(!find<QLabel>("m_text_app_upgrade_info")->isHidden());
        QVERIFY(m_delegate->isDirectoryMonitorOpen());
        m_delegate->stopAloneMode();
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    // run_ui_test starts the application offscreen and runs every slot of the class.
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::configPageTest>(argc, argv);
}
#include "config_page_test.moc"
