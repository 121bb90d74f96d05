// UPSes that report less than every value, through upssim, the daemon (installed, or the copy of
// alone mode), the relay and the window: start-up completes on whatever the UPS reports, the
// summary shows each reported value and no row for a value never reported, a mains failure and
// its end show on the page, and changes through the lock reach the daemon.
#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "client/halvex/core/preferences.h"
#include "platform/paths/paths.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

namespace {

constexpr std::string_view kChargingPath = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0x44";

// The summary rows, in the page's order.
constexpr const char* kRows[] = {"m_text_model_name",      "m_text_rating_power",
                                 "m_text_power_condition", "m_text_battery_capacity",
                                 "m_text_runtime",         "m_text_load"};
constexpr int kRowCount = static_cast<int>(std::size(kRows));

// What an earlier UPS left in the preferences; the window shows it until the daemon answers.
const QString kEarlierModel = QStringLiteral("SIMUPS 1500");
const QString kEarlierRating = QStringLiteral("1500 VA / 900 Watt");

std::string profile_path(const QString& name) {
    return (std::filesystem::path(PROFILE_PATH).parent_path() / (name.toStdString() + ".json"))
        .string();
}

std::string set_line(std::string_view path, int value) {
    return "set " + std::string{path} + " " + std::to_string(value) + "\n";
}

// The caption beside a value on its box's grid.
QWidget* caption_of(QLabel* value) {
    auto* grid = qobject_cast<QGridLayout*>(value->parentWidget()->layout());
    if (grid == nullptr) {
        return nullptr;
    }
    int row = 0;
    int column = 0;
    int rows = 0;
    int columns = 0;
    grid->getItemPosition(grid->indexOf(value), &row, &column, &rows, &columns);
    QLayoutItem* item = grid->itemAtPosition(row, 0);
    return item != nullptr && item->widget() != value ? item->widget() : nullptr;
}

}  // namespace

class OrvaneProfilesTest : public QObject {
    Q_OBJECT

private:
    // How the UPS of a row tells a mains failure: its present-status input report (empty when it
    // has none and the daemon's poll finds it) and which of the bits and the voltage it has.
    struct mains_report {
        QString input_report;
        bool discharging_bit;
        int charging_at_rest;  // -1: no charging bit
        bool input_voltage;

        std::string lines(bool present) const {
            std::string text = set_line(kAcPresentPath, present ? 1 : 0);
            if (discharging_bit) {
                text += set_line(kDischargingPath, present ? 0 : 1);
            }
            if (charging_at_rest >= 0) {
                text += set_line(kChargingPath, present ? charging_at_rest : 0);
            }
            if (input_voltage) {
                text += set_line(kInputVoltagePath, present ? 230 : 0);
            }
            if (!input_report.isEmpty()) {
                text += "input " + input_report.toStdString() + "\n";
            }
            return text;
        }
    };

    static bool serving(OrvaneApp& app, bool alone) {
        if (!alone) {
            return app.running();
        }
        const auto* status_box = app.find<QGroupBox>("m_box_status_text_group");
        return app.delegate().isAloneMode() && app.delegate().isCommunicationReady() &&
               app.state() == QLatin1String("Not Installed") && status_box != nullptr &&
               !status_box->isHidden();
    }

    // Each row shows its text, or is hidden with its caption and empty.
    static void verify_rows(const OrvaneApp& app, const QStringList& expected) {
        for (int i = 0; i < kRowCount; ++i) {
            auto* label = app.find<QLabel>(kRows[i]);
            QVERIFY2(label != nullptr, kRows[i]);
            const QString& want = expected.at(i);
            if (!want.isEmpty()) {
                QVERIFY2(!label->isHidden(), kRows[i]);
                QCOMPARE(label->text(), want);
                continue;
            }
            QVERIFY2(label->isHidden(), qPrintable(QStringLiteral("%1 shows \"%2\"")
                                                       .arg(QLatin1String(kRows[i]))
                                                       .arg(label->text())));
            QVERIFY2(label->text().isEmpty(), kRows[i]);
            const QWidget* caption = caption_of(label);
            QVERIFY2(caption != nullptr && caption->isHidden(), kRows[i]);
        }
    }

    static bool shows(const OrvaneApp& app, const char* outlet, const QString& text) {
        return QTest::qWaitFor([&] { return app.text(outlet) == text; }, kAppWaitMs);
    }

    // The profiles, a row each; both modes run the same table.
    static void add_profile_rows() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QStringList>("rows");  // kRows' texts; empty: hidden
        QTest::addColumn<QString>("inputReport");
        QTest::addColumn<bool>("dischargingBit");
        QTest::addColumn<int>("chargingAtRest");
        QTest::addColumn<bool>("inputVoltage");
        QTest::addColumn<QString>("capacityOnBattery");
        QTest::addColumn<bool>("alarm");  // the UPS has an audible-alarm control

        struct profile_row {
            const char* name;
            QStringList rows;
            const char* input_report;
            bool discharging_bit;
            int charging_at_rest;
            bool input_voltage;
            QString capacity_on_battery;
            bool alarm;
        };
        const profile_row profiles[] = {
            {"ups-no-load",
             {"SIMUPS 650S", "650 VA / 390 Watt", "Normal Voltage", "100 % (Fully Charged)",
              "0 hour 25 minute", ""},
             "11",
             true,
             0,
             true,
             "100 % (Discharging)",
             true},
            {"ups-no-runtime",
             {"SIMUPS 1000L", "1000 VA / 600 Watt", "Normal Voltage", "100 % (Fully Charged)", "",
              "108 Watt (18 %)"},
             "11",
             true,
             0,
             true,
             "100 % (Discharging)",
             true},
            {"ups-no-charge-flags",
             {"SIMUPS 850P", "850 VA / 510 Watt", "Normal Voltage", "100 %", "0 hour 40 minute",
              "153 Watt (30 %)"},
             "32",
             false,
             -1,
             true,
             "100 %",
             true},
            {"ups-no-strings",
             {"", "", "Normal Voltage", "87 % (Charging)", "1 hour 2 minute", "31 %"},
             "11",
             true,
             1,
             true,
             "87 % (Discharging)",
             false},
            {"ups-minimal",
             {"", "", "Normal Voltage", "64 %", "", ""},
             "",
             false,
             -1,
             false,
             "64 %",
             false},
        };
        for (const profile_row& p : profiles) {
            QTest::addRow("%s", p.name)
                << QString::fromLatin1(p.name) << p.rows << QString::fromLatin1(p.input_report)
                << p.discharging_bit << p.charging_at_rest << p.input_voltage
                << p.capacity_on_battery << p.alarm;
        }
    }

    // The summary of a row's UPS, served by the daemon of the mode, before, during and after a
    // mains failure.
    static void run_profile_row(bool alone) {
        QFETCH(QString, profile);
        QFETCH(QStringList, rows);
        QFETCH(QString, inputReport);
        QFETCH(bool, dischargingBit);
        QFETCH(int, chargingAtRest);
        QFETCH(bool, inputVoltage);
        QFETCH(QString, capacityOnBattery);
        const mains_report mains{inputReport, dischargingBit, chargingAtRest, inputVoltage};

        halvex::preferences::setPreferencesValue(kEarlierModel, halvex::kPrefModelName);
        halvex::preferences::setPreferencesValue(kEarlierRating, halvex::kPrefRatingPower);
        SimulatedSystem system{alone ? service::not_installed : service::installed,
                               run_parent::present, profile_path(profile)};
        QVERIFY(system.start(!alone));
        OrvaneApp app;
        app.launch();
        QVERIFY(QTest::qWaitFor([&] { return serving(app, alone); }, kAppWaitMs));
        verify_rows(app, rows);
        if (QTest::currentTestFailed()) {
            return;
        }

        QVERIFY(system.ups.send(mains.lines(false)));
        QVERIFY(shows(app, "m_text_power_condition", QStringLiteral("Blackout")));
        QVERIFY(shows(app, "m_text_battery_capacity", capacityOnBattery));
        QCOMPARE(app.text("m_text_last_batt_cause_event"), QStringLiteral("Blackout"));

        // The UPS drops off the bus and comes back while the mains are out, then a read fails,
        // then it comes back failing its first two set-ups, then answering nothing until it is
        // told to: each time the page loses the UPS and shows the outage again.
        std::vector<std::pair<std::string, std::string>> drops{{"unplug\nplug\n", ""}};
        if (!inputReport.isEmpty()) {
            drops.emplace_back("fail\n", "");
        }
        drops.emplace_back("failsetups 2\nunplug\nplug\n", "");
        drops.emplace_back("unplug\nsilent\nplug\n", "answer\n");
        for (const auto& [drop, then] : drops) {
            QVERIFY(system.ups.send(drop));
            QVERIFY(QTest::qWaitFor([&] { return !app.delegate().isCommunicationReady(); },
                                    kAppWaitMs));
            if (!then.empty()) {
                QTest::qWait(2000);  // a set-up or two runs out of time meanwhile
                QVERIFY(system.ups.send(then));
            }
            QVERIFY(QTest::qWaitFor([&] { return serving(app, alone); }, kAppWaitMs));
            QVERIFY(shows(app, "m_text_power_condition", QStringLiteral("Blackout")));
            QVERIFY(shows(app, "m_text_battery_capacity", capacityOnBattery));
        }

        QVERIFY(system.ups.send(mains.lines(true)));
        QVERIFY(shows(app, "m_text_power_condition", QStringLiteral("Normal Voltage")));
        QVERIFY(shows(app, "m_text_battery_capacity", rows.at(3)));
        QVERIFY(serving(app, alone));
        verify_rows(app, rows);
    }
private slots:
    // Each mode in a function of its own: Qt Test's watchdog counts a function's rows together.
    void serviceMode_data() { add_profile_rows(); }
    void serviceMode() { run_profile_row(false); }
    void aloneMode_data() { add_profile_rows(); }
    void aloneMode() { run_profile_row(true); }

    // Changes through the lock against each UPS: the shutdown script is stored, and forcing a
    // reboot, which none of these UPSes can do itself, is kept by the daemon for the shutdown.
    // The alarm changed in alone mode, where the daemon copy answers on its own pipe: a UPS with
    // the control takes it, one without keeps the page on what the copy holds.
    void aloneAlarmChange_data() { add_profile_rows(); }
    void aloneAlarmChange() {
        QFETCH(QString, profile);
        QFETCH(bool, alarm);
        SimulatedSystem system{service::not_installed, run_parent::present, profile_path(profile)};
        QVERIFY(system.start(false));
        OrvaneApp app;
        app.launch();
        QVERIFY(QTest::qWaitFor([&] { return serving(app, true); }, kAppWaitMs));
        app.find<QAction>("m_config_item")->trigger();
        app.find<QPushButton>("m_auth_view")->click();
        QVERIFY(app.delegate().isKeyUnlocked());
        auto* on = app.find<QRadioButton>("m_radiobox_alarm_on");
        auto* off = app.find<QRadioButton>("m_radiobox_alarm_off");
        QVERIFY(on->isChecked());
        const std::size_t writes_before = system.ups.written().size();
        const qsizetype requests_before = app.requests().size();
        off->click();
        QVERIFY(app.changes_answered());
        QVERIFY(app.requests(requests_before).contains(kConfigRequest));
        if (alarm) {
            QVERIFY(QTest::qWaitFor([&] { return system.ups.written().size() > writes_before; },
                                    kAppWaitMs));
            QVERIFY(off->isChecked());
        } else {
            QVERIFY(QTest::qWaitFor([&] { return on->isChecked(); }, kAppWaitMs));
            QCOMPARE(system.ups.written().size(), writes_before);
        }
    }

    void settingChanges_data() { add_profile_rows(); }
    void settingChanges() {
        QFETCH(QString, profile);
        SimulatedSystem system{service::installed, run_parent::present, profile_path(profile)};
        QVERIFY(system.start());
        OrvaneApp app;
        QVERIFY(app.open_unlocked_config_page());

        app.find<QPushButton>("m_button_external_cmd")->click();
        QVERIFY(app.changes_answered());
        const QString script = QStringLiteral("#!/bin/sh\nlogger \"%1\"\n").arg(profile);
        app.find<QPlainTextEdit>("m_scrollview_script_editor")->setPlainText(script);
        app.find<QPushButton>("m_button_save_script")->click();
        QVERIFY(app.changes_answered());
        QCOMPARE(file_text(paths::hook_script()), std::make_optional(script.toStdString()));

        auto* reboot = app.find<QCheckBox>("m_checkbox_force_ups_reboot");
        QVERIFY(reboot->isEnabled());
        const bool after = !reboot->isChecked();
        reboot->click();
        QVERIFY(app.changes_answered());
        QCOMPARE(reboot->isChecked(), after);
        QCOMPARE(app.delegate().getIpcProtocol()->getConfig()->force_reboot, after);
        QVERIFY(has_line(exchange(paths::user_socket(), "CONFIG\n\n", "CONFIG\n"),
                         after ? "force_reboot=on" : "force_reboot=off"));
        QVERIFY(app.prompt().shown.empty());
        QVERIFY(app.running());
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneProfilesTest>(argc, argv);
}

#include "orvane_profiles_test.moc"
