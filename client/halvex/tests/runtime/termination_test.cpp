// What ends the application from outside: SIGTERM and SIGHUP become a request to quit on the
// event loop, and at quit every child handed over to be ended is waited for.
#include <signal.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include "client/halvex/core/child_disposal.h"
#include "client/halvex/core/termination_signals.h"
#include "client/halvex/tests/runtime/child_processes.h"
#include "client/halvex/tests/runtime/runtime_test_main.h"

namespace valmon::halvex::test {

namespace {

constexpr int kWaitMs = 10'000;

bool action_is_ignored(int signal_number) {
    struct sigaction current {};
    ::sigaction(signal_number, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

}  // namespace

class TerminationTest : public QObject {
    Q_OBJECT

private slots:
    void signalBecomesAQuitRequestOnTheLoop_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void signalBecomesAQuitRequestOnTheLoop() {
        QFETCH(int, signalNumber);
        ::signal(signalNumber, SIG_IGN);
        {
            terminationSignals termination;
            QVERIFY(termination.isActive());
            // A second one would take the first one's signals: it stays inactive.
            const terminationSignals second;
            QVERIFY(!second.isActive());
            QSignalSpy requested(&termination, &terminationSignals::terminationRequested);
            QCOMPARE(::raise(signalNumber), 0);
            QVERIFY(requested.isEmpty());  // never from inside the handler
            QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, kWaitMs);
            QCOMPARE(requested.at(0).at(0).toInt(), signalNumber);
        }
        // Gone: the action it replaced is back.
        QVERIFY(action_is_ignored(signalNumber));
        ::signal(signalNumber, SIG_DFL);
    }

    // A child that ignores SIGTERM is killed once the grace is over; none is left running or
    // unreaped, and nothing waits on the event loop for it.
    void disposedChildrenAreWaitedForAtQuit() {
        auto* polite = new QProcess;
        polite->start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec cat")});
        auto* stubborn = new QProcess;
        stubborn->start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec cat")});
        QVERIFY(polite->waitForStarted(kWaitMs) && stubborn->waitForStarted(kWaitMs));
        const auto polite_pid = static_cast<pid_t>(polite->processId());
        const auto stubborn_pid = static_cast<pid_t>(stubborn->processId());
        dispose_child(polite, std::chrono::seconds{30});
        dispose_child(stubborn, std::chrono::seconds{30});

        finish_disposed_children(std::chrono::milliseconds{200});
        QCOMPARE(polite->state(), QProcess::NotRunning);
        QCOMPARE(stubborn->state(), QProcess::NotRunning);
        QVERIFY(reaped(polite_pid));
        QVERIFY(reaped(stubborn_pid));
    }
};

}  // namespace valmon::halvex::test

HALVEX_RUNTIME_TEST_MAIN(valmon::halvex::test::TerminationTest)
#include "termination_test.moc"
