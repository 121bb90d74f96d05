// The application without an installed service: the daemon copy from its resources serves it
// against the simulated UPS, and a copy that ends leaves nothing of its UPS on the page and is
// started again after a wait.
#include <signal.h>

#include <QAction>
#include <QGroupBox>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "client/halvex/tests/runtime/child_processes.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

class OrvaneAloneTest : public QObject {
    Q_OBJECT

private slots:
    void endedDaemonCopyIsClearedAndStartedAgain() {
        SimulatedSystem system{service::not_installed};
        QVERIFY(system.start(false));
        OrvaneApp app;
        app.launch();

        QTRY_VERIFY_WITH_TIMEOUT(app.delegate().isCommunicationReady(), kAppWaitMs);
        QCOMPARE(app.requests_once(),
                 (QStringList{kVersionRequest, kConfigRequest, kStatusRequest}));
        QCOMPARE(app.state(), QStringLiteral("Not Installed"));
        QTRY_COMPARE_WITH_TIMEOUT(app.text("m_text_power_condition"),
                                  QStringLiteral("Normal Voltage"), kAppWaitMs);
        QVERIFY(app.find<QGroupBox>("m_box_property_text_group")->isVisible());

        // What the page shows when the restart is scheduled, the copy gone.
        struct shown {
            int wait_ms;
            bool communication_ready;
            bool property_box;
            bool status_box;
            QString condition;
            QString state;
        };
        std::vector<shown> at_restart;
        connect(
            &app.delegate(), &halvex::halvexAppDelegate::channelRestartScheduled, [&](int wait_ms) {
                at_restart.push_back({wait_ms, app.delegate().isCommunicationReady(),
                                      app.find<QGroupBox>("m_box_property_text_group")->isVisible(),
                                      app.find<QGroupBox>("m_box_status_text_group")->isVisible(),
                                      app.text("m_text_power_condition"), app.state()});
            });
        const std::vector<pid_t> copies = halvex::test::child_pids_named("valmonuser");
        QCOMPARE(copies.size(), std::size_t{1});
        const qsizetype before = app.requests().size();
        QCOMPARE(::kill(copies.front(), SIGKILL), 0);

        QTRY_COMPARE_WITH_TIMEOUT(at_restart.size(), std::size_t{1}, kAppWaitMs);
        const shown& cleared = at_restart.front();
        QCOMPARE(cleared.wait_ms, 200);  // the harness's first wait: that copy had answered
        QVERIFY(!cleared.communication_ready);
        QVERIFY(!cleared.property_box);
        QVERIFY(!cleared.status_box);
        QVERIFY(cleared.condition.isEmpty());
        QCOMPARE(cleared.state, QStringLiteral("Not Installed"));
        QVERIFY(app.delegate().isAloneMode());

        // A new copy, polled from the start, serves the UPS again.
        QTRY_VERIFY_WITH_TIMEOUT(app.delegate().isCommunicationReady(), kAppWaitMs);
        QCOMPARE(app.requests_once(before).mid(0, 3),
                 (QStringList{kVersionRequest, kConfigRequest, kStatusRequest}));
        QTRY_COMPARE_WITH_TIMEOUT(app.text("m_text_power_condition"),
                                  QStringLiteral("Normal Voltage"), kAppWaitMs);
        QCOMPARE(halvex::test::children_named("valmonuser"), 1);
        QVERIFY(!app.find<QAction>("m_energy_item")->isVisible());
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneAloneTest>(argc, argv);
}

#include "orvane_alone_test.moc"
