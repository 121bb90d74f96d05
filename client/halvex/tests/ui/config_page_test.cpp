// The configuration page's setters, hide rules and lock, offscreen in a temporary root.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "client/halvex/core/preferences.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex::test {

class configPageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<appRoot> m_root;
    recordingPrompt m_prompt;
    std::unique_ptr<halvexAppDelegate> m_delegate;

    template <typename Widget>
    Widget* find(const char* outlet) {
        return m_delegate->window()->findChild<Widget*>(QString::fromLatin1(outlet));
    }
    QWidget* alarm_row(int row) {
        static constexpr const char* rows[] = {"m_radiobox_alarm_off", "m_radiobox_alarm_on",
                                               "m_radiobox_alarm_on_sometime"};
        return find<QRadioButton>(rows[row]);
    }

private slots:
    void init() {
        m_root = std::make_unique<appRoot>();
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
        d.setAlarm(3);
        d.setAlarm(-1);
        QVERIFY(find<QRadioButton>("m_radiobox_alarm_on_sometime")->isChecked());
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
        m_delegate->setTabViewItemHidden(1, true);
        m_delegate->setTabViewItemHidden(0, true);
        m_delegate->setTabViewItemHidden(1, false);
        QCOMPARE(tabs->indexOf(find<QWidget>("m_tabview_shutdown")), 1);
        QVERIFY(tabs->isTabVisible(1));
        QVERIFY(!tabs->isTabVisible(0));
        m_delegate->setTabViewItemHidden(0, false);
        QVERIFY(tabs->isTabVisible(0));
    }

    void autoStartupHoldsTurnOffAndTurnOn() {
        halvexAppDelegate& d = *m_delegate;
        d.setAutoStartupOS(true);
        d.setTurnOffUPS(false);
        d.setAutoTurnOnUPS(false);
        for (const char* name : {"m_checkbox_turn_off_ups", "m_checkbox_auto_turn_on_ups"}) {
            QVERIFY2(find<QCheckBox>(name)->isChecked(), name);
            QVERIFY2(!find<QCheckBox>(name)->isEnabled(), name);
        }
    }

    void thresholdsAcceptOnlyTheirRanges() {
        halvexAppDelegate& d = *m_delegate;
        auto* level = find<QComboBox>("m_combobox_low_batt_shutdown_os_threshold");
        auto* minutes = find<QComboBox>("m_combobox_power_outage_shutdown_os_threshold");
        d.setLowBatteryShutdownOsThreshold(90);
        d.setLowBatteryShutdownOsThreshold(91);
        QCOMPARE(level->currentText(), QStringLiteral("90"));
        d.setPowerOutageShutdownOsThreshold(10);
        d.setPowerOutageShutdownOsThreshold(0);
        d.setPowerOutageShutdownOsThreshold(11);
        QCOMPARE(minutes->currentText(), QStringLiteral("10"));
    }

    void unlockingBeforeConfigEnablesOnlyTheInstallButtons() {
        m_delegate->unlockKey();  // root: no prompt
        QVERIFY(m_delegate->isKeyUnlocked());
        QVERIFY(find<QPushButton>("m_button_daemon_installed")->isEnabled());
        QVERIFY(!find<QCheckBox>("m_checkbox_auto_startup_os")->isEnabled());
        QVERIFY(!find<QPushButton>("m_button_test")->isEnabled());
        m_delegate->lockKey();
        QVERIFY(!find<QPushButton>("m_button_daemon_installed")->isEnabled());
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::configPageTest>(argc, argv);
}
#include "config_page_test.moc"
