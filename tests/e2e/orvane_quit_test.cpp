// The Orvane program itself ended by SIGTERM (logout, shutdown) and SIGHUP: it quits as its Quit
// item does, its relay ended and waited for, and what changed while it ran is kept, also what
// had not yet been written behind.
#include <signal.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTime>

#include "client/halvex/core/preferences.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

namespace {

using halvex::preferences;

QVariant stored(const char* key) {
    return preferences::getPreferencesValueforkey(QString::fromLatin1(key));
}

// The pids of `parent`'s children, from the kernel's list.
QList<qint64> children_of(qint64 parent) {
    QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    QList<qint64> pids;
    if (list.open(QIODevice::ReadOnly)) {
        for (const QByteArray& pid : list.readAll().split(' ')) {
            if (!pid.trimmed().isEmpty()) {
                pids.append(pid.trimmed().toLongLong());
            }
        }
    }
    return pids;
}

}  // namespace

class OrvaneQuitTest : public QObject {
    Q_OBJECT

private slots:
    void signalQuitsCleanlyAndKeepsWhatChanged_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void signalQuitsCleanlyAndKeepsWhatChanged() {
        QFETCH(int, signalNumber);
        SimulatedSystem system{service::installed};
        QVERIFY(system.start());
        // The week on the energy page, the daemon tab, from an earlier run; its picked day lies
        // after today, so the chart moves to today and empties once the daemon's first day is in.
        const QDateTime today(QDate::currentDate(), QTime(0, 0), Qt::UTC);
        const QDateTime tomorrow = today.addDays(1);
        const QStringList earlier_week(7, QStringLiteral("5"));
        preferences::setPreferences({{halvex::kPrefToolbarPage, 1},
                                     {halvex::kPrefConfigTabView, 2},
                                     {halvex::kPrefEnergyPeriod, 1},
                                     {halvex::kPrefEnergyUnit, 2},
                                     {halvex::kPrefEnergyPickDate, tomorrow},
                                     {halvex::kPrefEnergyPlotData, earlier_week}});

        QProcess orvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVANE_LOG_STDERR"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORVANE_POLL_INTERVAL_MS"), QStringLiteral("100"));
        // Nothing is written behind while it runs: what changed reaches the file at the signal.
        env.insert(QStringLiteral("ORVANE_STORE_INTERVAL_MS"), QStringLiteral("600000"));
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::SeparateChannels);
        orvane.start(QStringLiteral(ORVANE_PATH), {});
        QVERIFY(orvane.waitForStarted(kAppWaitMs));
        QByteArray log;
        // The polling has ended: the daemon's STATUS has been shown.
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += orvane.readAllStandardError()).contains("=== stop polling"), kAppWaitMs);
        const QList<qint64> relays = children_of(orvane.processId());
        QCOMPARE(relays.size(), 1);
        QCOMPARE(stored(halvex::kPrefEnergyPickDate).toDateTime(), tomorrow);

        QCOMPARE(::kill(static_cast<pid_t>(orvane.processId()), signalNumber), 0);
        QVERIFY(orvane.waitForFinished(kAppWaitMs));
        log += orvane.readAllStandardError();
        QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(orvane.exitCode(), 0);
        QVERIFY2(log.contains("=== enter applicationWillTerminate ==="), log.constData());
        QVERIFY2(!log.contains("QProcess: Destroyed"), log.constData());
        // Waited for by the application, not left to whoever adopts orphans.
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(relays.front())));

        // Stored when the daemon reported it: nobody closed the window.
        QCOMPARE(stored(halvex::kPrefModelName), QVariant(QStringLiteral("SIMUPS 1500")));
        QCOMPARE(stored(halvex::kPrefToolbarPage), QVariant(1));
        QCOMPARE(stored(halvex::kPrefConfigTabView), QVariant(2));
        QCOMPARE(stored(halvex::kPrefEnergyPeriod), QVariant(1));
        QCOMPARE(stored(halvex::kPrefEnergyUnit), QVariant(2));
        QCOMPARE(stored(halvex::kPrefEnergyPickDate).toDateTime(), today);
        const QStringList week = stored(halvex::kPrefEnergyPlotData).toStringList();
        QCOMPARE(week.size(), 7);
        QVERIFY(week != earlier_week);
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneQuitTest>(argc, argv);
}

#include "orvane_quit_test.moc"
