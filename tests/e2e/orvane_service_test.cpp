// The application against the installed service: start-up polling, the UPS's events on the
// summary page, the mute item, and the daemon or the UPS going away and coming back. All real
// processes but the application itself, which runs offscreen in this process.
#include <signal.h>

#include <QAction>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client/halvex/tests/runtime/child_processes.h"
#include "platform/paths/paths.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

namespace {

const QStringList kServicePolling{kVersionRequest, kConfigRequest, kMinDateRequest, kStatusRequest};

}  // namespace

class OrvaneServiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedSystem> m_system;
    std::unique_ptr<OrvaneApp> m_app;

    bool set_up(run_parent var_run, bool daemon_first) {
        m_system = std::make_unique<SimulatedSystem>(service::installed, var_run);
        m_app = std::make_unique<OrvaneApp>();
        return m_system->start(daemon_first);
    }
    SimulatedUps& ups() { return m_system->ups; }
    bool launch_running() {
        if (!set_up(run_parent::present, true)) {
            return false;
        }
        m_app->launch();
        return QTest::qWaitFor([&] { return m_app->settled(); }, kAppWaitMs);
    }

    // One request a tick, each repeated until it is answered, from `from` on; on completion the
    // chart's first request.
    void verify_polling(qsizetype from = 0) const {
        const QStringList requests = m_app->requests_once(from);
        QCOMPARE(requests.mid(0, 4), kServicePolling);
        QCOMPARE(requests.size(), 5);
        QVERIFY(requests.last().startsWith(QStringLiteral("ENERGY\nday=")));
    }

private slots:
    void cleanup() {
        m_app.reset();
        m_system.reset();
    }

    void startUpAsksOneThingATickUntilRunning() {
        QVERIFY(launch_running());
        verify_polling();
        QVERIFY(!m_app->delegate().getTimerPollingRef()->isActive());
        QCOMPARE(m_app->text("m_text_daemon_state2"), QStringLiteral("Running"));
        QCOMPARE(m_app->text("m_text_model_name"), QStringLiteral("SIMUPS 1500"));
        QCOMPARE(m_app->text("m_text_power_condition"), QStringLiteral("Normal Voltage"));
        QCOMPARE(m_app->text("m_text_battery_capacity"), QStringLiteral("100 % (Fully Charged)"));
        QCOMPARE(m_app->text("m_text_runtime"), QStringLiteral("0 hour 30 minute"));
    }

    // The pictures in docs/ are taken here, running and on battery, when they are asked for.
    void mainsFailureShowsAndTheMuteItemSilencesTheUps() {
        QVERIFY(launch_running());
        QAction* mute = m_app->find<QAction>("m_mute_item");
        QVERIFY(!mute->isVisible());
        QVERIFY(save_picture(*m_app->delegate().window(), QStringLiteral("summary-running.png")));

        QVERIFY(ups().set_mains(false));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->text("m_text_power_condition"), QStringLiteral("Blackout"),
                                  kAppWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_app->text("m_text_battery_capacity").endsWith(QStringLiteral("(Discharging)")),
            kAppWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(mute->isVisible() && mute->isEnabled(), kAppWaitMs);
        QCOMPARE(m_app->text("m_text_last_batt_cause_event"), QStringLiteral("Blackout"));
        QVERIFY(
            save_picture(*m_app->delegate().window(), QStringLiteral("summary-on-battery.png")));

        const qsizetype before = m_app->requests().size();
        const std::size_t writes_before = ups().written().size();
        mute->trigger();
        QCOMPARE(m_app->requests(before), QStringList{QStringLiteral("SETUP\nalarm=mute\n\n")});
        QVERIFY(mute->isVisible());
        QVERIFY(!mute->isEnabled());
        // The audible-alarm control (report 4) set to muted.
        QTRY_VERIFY_WITH_TIMEOUT(ups().wrote_since(writes_before, "4 04a00a03"), kAppWaitMs);

        QVERIFY(ups().set_mains(true));
        QTRY_VERIFY_WITH_TIMEOUT(!mute->isVisible(), kAppWaitMs);
        QCOMPARE(m_app->text("m_text_power_condition"), QStringLiteral("Normal Voltage"));
    }

    void unpluggedUpsShowsCommunicationLostUntilPluggedIn() {
        QVERIFY(launch_running());
        const qsizetype before = m_app->requests().size();
        QVERIFY(ups().send("unplug\n"));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QStringLiteral("Communication Lost"), kAppWaitMs);
        QVERIFY(m_app->text("m_text_power_condition").isEmpty());

        QVERIFY(ups().send("plug\n"));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->running(), kAppWaitMs);
        // Polling started again from the beginning.
        verify_polling(before);
    }

    void killedDaemonIsFoundAgainWhenItRestarts() {
        QVERIFY(launch_running());
        m_system->daemon.kill_now();
        QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QStringLiteral("Not Running"), kAppWaitMs);
        QVERIFY(m_app->delegate().getPipeIpc()->isClosed());
        // A connection of a few seconds was no steady one: the watch comes after the back-off.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->delegate().isDirectoryMonitorOpen(), kAppWaitMs);

        // The dead daemon's socket file is still there: other changes in its directory start no
        // relay on it, and the state stays as it is.
        const qsizetype before = m_app->requests().size();
        const std::string run_dir = paths::run_dir();
        QVERIFY(std::filesystem::exists(paths::user_socket()));
        for (int i = 0; i < 3; ++i) {
            QFileSystemWatcher probe{{QString::fromStdString(run_dir)}};
            QSignalSpy changed(&probe, &QFileSystemWatcher::directoryChanged);
            std::ofstream{run_dir + "/other" + std::to_string(i)} << "x";
            QVERIFY(changed.wait(kAppWaitMs));
            QTest::qWait(50);  // the application's own watch handles the change on the loop
            QCOMPARE(m_app->state(), QStringLiteral("Not Running"));
            QCOMPARE(m_app->requests().size(), before);
            QVERIFY(m_app->delegate().isDirectoryMonitorOpen());
            QCOMPARE(halvex::test::children_named("valpipe"), 0);
        }

        QVERIFY(start_connected_daemon(m_system->daemon));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->running(), kAppWaitMs);
        verify_polling(before);
    }

    // A daemon that accepts and does not answer (stopped) at start: the window is not held by
    // the probe, and finds the daemon once it answers again.
    void stoppedDaemonAtStartHoldsNothing() {
        QVERIFY(set_up(run_parent::present, true));
        QCOMPARE(::kill(m_system->daemon.pid(), SIGSTOP), 0);
        m_app->launch();
        QVERIFY(m_app->delegate().isProbingService());
        int ticks_while_probing = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this,
                [&] { ticks_while_probing += m_app->delegate().isProbingService() ? 1 : 0; });
        tick.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->delegate().isProbingService(), kAppWaitMs);
        QVERIFY(ticks_while_probing > 0);
        QCOMPARE(::kill(m_system->daemon.pid(), SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->running(), kAppWaitMs);
    }

    // A fresh /run: neither /var/run nor the daemon's directory exists when the application
    // starts.
    void daemonStartedAfterTheApplicationIsFound() {
        QVERIFY(set_up(run_parent::absent, false));
        m_app->launch();
        QCOMPARE(m_app->state(), QStringLiteral("Not Running"));
        QVERIFY(m_app->delegate().isDirectoryMonitorOpen());

        std::filesystem::create_directory(m_system->root.file("/var/run"));
        QVERIFY(start_connected_daemon(m_system->daemon));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->running(), kAppWaitMs);
        verify_polling();
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneServiceTest>(argc, argv);
}

#include "orvane_service_test.moc"
