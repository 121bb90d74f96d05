// The application without an installed service: the daemon copy from its resources serves it
// against the simulated UPS, and a copy that ends is not started again.
#include <signal.h>

#include <QTest>
#include <memory>
#include <vector>

#include "client/halvex/tests/runtime/child_processes.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

class OrvaneAloneTest : public QObject {
    Q_OBJECT

private slots:
    void daemonCopyServesTheUpsAndIsNotRestarted() {
        SimulatedSystem system{service::not_installed};
        QVERIFY(system.start(false));
        OrvaneApp app;
        app.launch();

        QTRY_VERIFY_WITH_TIMEOUT(app.delegate().isCommunicationReady(), kAppWaitMs);
        QCOMPARE(app.requests_once(),
                 (QStringList{kVersionRequest, kConfigRequest, kStatusRequest}));
        QCOMPARE(app.state(), QStringLiteral("Not Installed"));
        QCOMPARE(app.text("m_text_power_condition"), QStringLiteral("Normal Voltage"));

        const std::vector<pid_t> copies = halvex::test::child_pids_named("valmonuser");
        QCOMPARE(copies.size(), std::size_t{1});
        QCOMPARE(::kill(copies.front(), SIGKILL), 0);

        // Torn down to watching, with nothing polling: no new copy can come.
        QTRY_VERIFY_WITH_TIMEOUT(app.delegate().isDirectoryMonitorOpen(), kAppWaitMs);
        QVERIFY(app.delegate().getPipeIpc()->isClosed());
        QVERIFY(!app.delegate().getTimerPollingRef()->isActive());
        QVERIFY(app.delegate().isAloneMode());
        QCOMPARE(app.state(), QStringLiteral("Not Installed"));
        QTRY_COMPARE_WITH_TIMEOUT(halvex::test::children_named("valmonuser"), 0, kAppWaitMs);
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneAloneTest>(argc, argv);
}

#include "orvane_alone_test.moc"
