// What the application keeps between two launches in one configuration directory: the page,
// the configuration tab and the UPS identity the real daemon reported, last power event
// included; and what others keep in the same file, left as it is.
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "client/halvex/core/preferences.h"
#include "client/halvex/tests/runtime/blocked_settings.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

namespace {

// The summary texts that the UPS identity restores.
constexpr const char* kIdentityTexts[] = {"m_text_model_name", "m_text_rating_power",
                                          "m_text_last_batt_cause_event",
                                          "m_text_last_batt_cause_date"};

QVariant stored(const char* key) {
    return halvex::preferences::getPreferencesValueforkey(QString::fromLatin1(key));
}

QByteArray settings_text() {
    QFile file(halvex::test::settings_file());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray{};
}

bool write_settings_text(const QByteArray& text) {
    QFile file(halvex::test::settings_file());
    return QDir().mkpath(QFileInfo(file).absolutePath()) &&
           file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

class OrvanePreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void pageTabAndUpsIdentitySurviveARelaunch() {
        SimulatedSystem system{service::installed};
        QVERIFY(system.start());
        SimulatedUps& ups = system.ups;

        QStringList shown;
        std::optional<std::string> event_date;
        {
            OrvaneApp first;
            first.launch();
            QTRY_VERIFY_WITH_TIMEOUT(first.settled(), kAppWaitMs);
            // A power event, so that there is a last one with its date.
            QVERIFY(ups.set_mains(false));
            QTRY_COMPARE_WITH_TIMEOUT(first.text("m_text_last_batt_cause_event"),
                                      QStringLiteral("Blackout"), kAppWaitMs);
            QVERIFY(ups.set_mains(true));
            QTRY_COMPARE_WITH_TIMEOUT(first.text("m_text_power_condition"),
                                      QStringLiteral("Normal Voltage"), kAppWaitMs);
            event_date = line_value(status(), "power_event_date");
            QVERIFY(event_date);

            first.find<QAction>("m_config_item")->trigger();
            first.find<QTabWidget>("m_tabview_option")->setCurrentIndex(2);
            for (const char* outlet : kIdentityTexts) {
                shown.append(first.text(outlet));
            }
            first.close_window();
        }
        const QVariant stored_date =
            halvex::preferences::getPreferencesValueforkey(halvex::kPrefLastPowerEventDate);
        QCOMPARE(stored_date.typeId(), QMetaType::LongLong);
        QCOMPARE(stored_date.toLongLong(), std::stoll(*event_date));

        // Shown from the preferences alone: the daemon is gone.
        QVERIFY(exited_cleanly(system.daemon.stop()));
        OrvaneApp second;
        second.launch();
        QCOMPARE(second.state(), QStringLiteral("Not Running"));
        QStringList restored;
        for (const char* outlet : kIdentityTexts) {
            restored.append(second.text(outlet));
        }
        QCOMPARE(restored, shown);
        QCOMPARE(shown.at(0), QStringLiteral("SIMUPS 1500"));
        QVERIFY(shown.at(3).startsWith(QStringLiteral("at ")));
        QCOMPARE(second.find<QStackedWidget>("m_pages")->currentWidget()->objectName(),
                 QStringLiteral("m_view_config"));
        QCOMPARE(second.find<QTabWidget>("m_tabview_option")->currentWidget()->objectName(),
                 QStringLiteral("m_tabview_daemon"));
    }

    // Stored as they change, written behind within about a second: a session that ends without
    // a quit (logout, a lost display) keeps them, and the next start shows them.
    void pageAndChartAreStoredAsTheyChange() {
        SimulatedSystem system{service::installed};
        QVERIFY(system.start());
        {
            OrvaneApp first;
            first.launch();
            QTRY_VERIFY_WITH_TIMEOUT(first.settled(), kAppWaitMs);
            first.find<QAction>("m_energy_item")->trigger();
            first.find<QTabBar>("m_segment_period")->setCurrentIndex(3);
            auto* unit = first.find<QComboBox>("m_popup_energy_unit");
            unit->setCurrentIndex(2);
            emit unit->activated(2);
            QTRY_COMPARE(stored(halvex::kPrefToolbarPage), QVariant(1));
            QTRY_COMPARE(stored(halvex::kPrefEnergyPeriod), QVariant(3));
            QTRY_COMPARE(stored(halvex::kPrefEnergyUnit), QVariant(2));
            // The year's reply is kept as it is drawn.
            QTRY_COMPARE_WITH_TIMEOUT(stored(halvex::kPrefEnergyPlotData).toStringList(),
                                      first.delegate().getPlotViewControl()->rawData(), kAppWaitMs);
        }
        OrvaneApp second;
        second.launch();
        QCOMPARE(second.find<QStackedWidget>("m_pages")->currentWidget()->objectName(),
                 QStringLiteral("m_view_energy"));
        QCOMPARE(second.delegate().getPlotViewControl()->period(), halvex::ChartPeriod::year);
        QCOMPARE(second.delegate().getPlotViewControl()->quantity(), halvex::PlotQuantity::cost);
    }

    // The settings cannot be written for a while (a full or read-only disk): the page waits and
    // reaches the file once it can be written. Emptied from outside just before the window
    // closes, the file ends with everything the window shows.
    void storedSettingsFollowTheWindowThroughFailedWrites() {
        SimulatedSystem system{service::installed};
        QVERIFY(system.start());
        {
            OrvaneApp app;
            app.launch();
            QTRY_VERIFY_WITH_TIMEOUT(app.settled(), kAppWaitMs);
            const QSignalSpy failed(app.delegate().getKeptState(),
                                    &halvex::preferenceKeeper::writeFailed);
            {
                const halvex::test::blockedSettings full;
                QVERIFY(full.blocked());
                app.find<QAction>("m_config_item")->trigger();
                app.find<QTabWidget>("m_tabview_option")->setCurrentIndex(2);
                QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), kAppWaitMs);
            }
            QTRY_COMPARE_WITH_TIMEOUT(stored(halvex::kPrefToolbarPage), QVariant(2), kAppWaitMs);
            QCOMPARE(stored(halvex::kPrefConfigTabView), QVariant(2));

            QFile file(halvex::test::settings_file());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.close();
            app.close_window();
        }
        QCOMPARE(stored(halvex::kPrefToolbarPage), QVariant(2));
        QCOMPARE(stored(halvex::kPrefConfigTabView), QVariant(2));
        QCOMPARE(stored(halvex::kPrefModelName), QVariant(QStringLiteral("SIMUPS 1500")));
        QVERIFY(halvex::preferences::isPreferencesEnergyDataExits());
    }

    // What others keep in the settings file, however much of it and whatever it looks like,
    // stays byte for byte where it was: the window finds its own line among it, and stores by
    // rewriting that line alone.
    void othersLinesStayByteForByte_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QByteArray keys = "\n[Others]\n";
        for (int i = 0; i < 21000; ++i) {
            keys += "key" + QByteArray::number(i) + '=' + QByteArray(90, 'v') + '\n';
        }
        QTest::newRow("2 MB of others' keys") << QByteArray("[General]\nUserKey=mine\n") << keys;
        QTest::newRow("odd lines")
            << QByteArray("; edited by hand\n[General]\nlatin=caf\xE9\ntrail=value \nsemi=a;b\n")
            << QByteArray(
                   "just some words\nunknown=@Variant(\\0\\0\\x10\\0\\0)\n"
                   "user=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\aMyType\\0\\0)\n\n[Extra]\n"
                   "# a note\nname=x\n");
    }
    void othersLinesStayByteForByte() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        SimulatedSystem system{service::installed};
        QVERIFY(system.start());
        // The window's own line as it writes it, placed among the others.
        QVERIFY(write_settings_text({}));
        QVERIFY(halvex::preferences::setPreferences(
            {{halvex::kPrefToolbarPage, 2},
             {halvex::kPrefEnergyPeriod, 0},
             {halvex::kPrefEnergyPickDate, QDateTime::currentDateTimeUtc()}}));
        const QByteArray own = settings_text().trimmed().sliced(sizeof("[General]"));
        QVERIFY(own.startsWith("Preferences=") && !own.contains('\n'));
        QVERIFY(write_settings_text(before + own + '\n' + after));
        {
            OrvaneApp app;
            app.launch();
            QCOMPARE(app.find<QStackedWidget>("m_pages")->currentWidget()->objectName(),
                     QStringLiteral("m_view_config"));
            QTRY_VERIFY_WITH_TIMEOUT(app.settled(), kAppWaitMs);
            app.find<QAction>("m_energy_item")->trigger();
            QTRY_COMPARE(stored(halvex::kPrefToolbarPage), QVariant(1));
            app.close_window();
        }
        const QByteArray text = settings_text();
        QVERIFY(text.startsWith(before));
        QVERIFY(text.endsWith(after));
        const QByteArray stored_line =
            text.sliced(before.size(), text.size() - before.size() - after.size());
        QVERIFY(stored_line.startsWith("Preferences=") &&
                stored_line.indexOf('\n') == stored_line.size() - 1);
        QCOMPARE(stored(halvex::kPrefToolbarPage), QVariant(1));
        QCOMPARE(stored(halvex::kPrefModelName), QVariant(QStringLiteral("SIMUPS 1500")));
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvanePreferencesTest>(argc, argv);
}

#include "orvane_preferences_test.moc"
