// Service detection against the real relay and daemon under a temporary root, and the run
// directory's watch as directories and sockets come into being.
#include "client/halvex/core/service_watch.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "client/halvex/tests/runtime/app_root.h"
#include "client/halvex/tests/runtime/child_processes.h"
#include "client/halvex/tests/runtime/runtime_test_main.h"
#include "platform/paths/paths.h"
#include "platform/runloop/unique_fd.h"
#include "tests/e2e/fault_harness.h"

namespace valmon::halvex::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 10'000;

void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream{path} << "x";
}

// A socket file that nobody listens on, as a killed daemon leaves it.
bool leave_stale_socket(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    const runloop::UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return fd && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool user_socket_exists() {
    return fs::exists(paths::user_socket());
}

// Makes a change in `dir` and returns once the event loop has handled what it raised: a watcher
// of the test's own has seen it, and the queued handling that follows has had its turns.
bool settle(const std::string& dir, const std::function<void()>& change) {
    QFileSystemWatcher probe{{QString::fromStdString(dir)}};
    QSignalSpy seen(&probe, &QFileSystemWatcher::directoryChanged);
    change();
    if (!seen.wait(kWaitMs)) {
        return false;
    }
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
    }
    return true;
}

enum class service { absent, stale_socket, running };

}  // namespace

class ServiceWatchTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        // The probe's relay is always reaped.
        QTRY_COMPARE_WITH_TIMEOUT(children_named("valpipe"), 0, kWaitMs);
    }

    void installedNeedsProgramAndUnit_data() {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("unit");
        QTest::addColumn<bool>("installed");
        QTest::newRow("neither") << false << false << false;
        QTest::newRow("program only") << true << false << false;
        QTest::newRow("unit only") << false << true << false;
        QTest::newRow("both") << true << true << true;
    }
    void installedNeedsProgramAndUnit() {
        QFETCH(bool, program);
        QFETCH(bool, unit);
        QFETCH(bool, installed);
        const AppRoot root;
        if (program) {
            touch(paths::daemon_program());
        }
        if (unit) {
            touch(paths::service_unit());
        }
        QCOMPARE(checkServiceInstalled(), installed);
    }

    void probeAnswers_data() {
        QTest::addColumn<service>("state");
        QTest::addColumn<bool>("ready");
        QTest::newRow("no socket") << service::absent << false;
        QTest::newRow("socket left by a dead daemon") << service::stale_socket << false;
        QTest::newRow("daemon running") << service::running << true;
    }
    void probeAnswers() {
        QFETCH(service, state);
        QFETCH(bool, ready);
        const AppRoot root;
        root.link_programs();
        e2e::Valmond daemon{VALMOND_PATH};
        if (state == service::running) {
            QVERIFY(daemon.start());
        } else if (state == service::stale_socket) {
            QVERIFY(leave_stale_socket(paths::user_socket()));
        }
        readinessProbe probe;
        QSignalSpy finished(&probe, &readinessProbe::finished);
        probe.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toBool(), ready);
        QVERIFY(!probe.isRunning());
    }

    // A daemon that accepts but never answers (stopped): the probe waits on the event loop, not
    // in it, and its deadline still ends it.
    void probeOfASilentDaemonLeavesTheLoopRunning() {
        const AppRoot root;
        root.link_programs();
        e2e::Valmond daemon{VALMOND_PATH};
        QVERIFY(daemon.start());
        QCOMPARE(::kill(daemon.pid(), SIGSTOP), 0);
        readinessProbe probe;
        QSignalSpy finished(&probe, &readinessProbe::finished);
        int ticks_before_the_answer = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this,
                [&] { ticks_before_the_answer += finished.isEmpty() ? 1 : 0; });
        tick.start(10);
        probe.start(std::chrono::milliseconds{300});
        QVERIFY(probe.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(ticks_before_the_answer > 0);
        QCOMPARE(::kill(daemon.pid(), SIGCONT), 0);
    }

    void watchFollowsTheRunDirectoryIntoExistence() {
        // A fresh /run: neither /var/run nor the daemon's directory exists yet.
        const AppRoot root{{"/usr/lib/orvane", "/var/log", "/etc", "/var/lib/valmond"}};
        directoryMonitor monitor;
        monitor.close();  // nothing open: harmless
        std::vector<bool> socket_when_signalled;
        connect(&monitor, &directoryMonitor::socketAppeared,
                [&] { socket_when_signalled.push_back(user_socket_exists()); });
        QVERIFY(monitor.create());

        QVERIFY(settle(root.file("/var"), [&] { fs::create_directory(root.file("/var/run")); }));
        QVERIFY(settle(root.file("/var/run"), [&] { touch(root.file("/var/run/other.pid")); }));
        QVERIFY(monitor.isOpen());
        QVERIFY(socket_when_signalled.empty());

        // The daemon makes its directory and the socket in one go.
        e2e::Valmond daemon{VALMOND_PATH};
        QVERIFY(daemon.start());
        QTRY_COMPARE_WITH_TIMEOUT(socket_when_signalled.size(), std::size_t{1}, kWaitMs);
        QVERIFY(socket_when_signalled.front());
        QVERIFY(!monitor.isOpen());
    }

    void changesBeforeTheSocketKeepTheWatch() {
        const AppRoot root;
        fs::create_directory(paths::run_dir());
        directoryMonitor monitor;
        QSignalSpy appeared(&monitor, &directoryMonitor::socketAppeared);
        QVERIFY(monitor.create());
        QVERIFY(settle(paths::run_dir(), [] { touch(paths::run_dir() + "/valmond.pid"); }));
        QVERIFY(monitor.isOpen());
        QCOMPARE(appeared.count(), 0);

        e2e::Valmond daemon{VALMOND_PATH};
        QVERIFY(daemon.start());
        QVERIFY(appeared.wait(kWaitMs));
        QVERIFY(!monitor.isOpen());
    }

    // A killed daemon's socket file, whenever it comes and whatever else changes beside it, is
    // no daemon: reported, it would start a relay that cannot connect, again and again.
    void socketLeftByADeadDaemonIsNeverReported() {
        const AppRoot root;
        fs::create_directory(paths::run_dir());
        directoryMonitor monitor;
        QSignalSpy appeared(&monitor, &directoryMonitor::socketAppeared);
        QVERIFY(monitor.create());
        QVERIFY(
            settle(paths::run_dir(), [] { QVERIFY(leave_stale_socket(paths::user_socket())); }));
        QVERIFY(settle(paths::run_dir(), [] { touch(paths::run_dir() + "/valmond.pid"); }));
        QVERIFY(settle(paths::run_dir(), [] { fs::remove(paths::run_dir() + "/valmond.pid"); }));
        QCOMPARE(appeared.count(), 0);
        QVERIFY(monitor.isOpen());

        // A daemon started now puts its live socket in the dead one's place.
        e2e::Valmond daemon{VALMOND_PATH};
        QVERIFY(daemon.start());
        QVERIFY(appeared.wait(kWaitMs));
        QCOMPARE(appeared.count(), 1);
    }

    void socketAlreadyThereIsReportedFromTheEventLoop() {
        const AppRoot root;
        e2e::Valmond daemon{VALMOND_PATH};
        QVERIFY(daemon.start());
        directoryMonitor monitor;
        QSignalSpy appeared(&monitor, &directoryMonitor::socketAppeared);
        QVERIFY(monitor.create());
        QCOMPARE(appeared.count(), 0);  // not from inside create()
        QVERIFY(appeared.wait(kWaitMs));
        QCOMPARE(appeared.count(), 1);
        QVERIFY(!monitor.isOpen());
    }

    // Reported, it would send the application back and forth between a relay that cannot
    // connect and the watch, for as long as the daemon stays dead.
    void socketLeftByADeadDaemonIsNotReportedWhenTheWatchStarts() {
        const AppRoot root;
        QVERIFY(leave_stale_socket(paths::user_socket()));
        directoryMonitor monitor;
        QSignalSpy appeared(&monitor, &directoryMonitor::socketAppeared);
        QVERIFY(monitor.create());
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::processEvents();
        }
        QCOMPARE(appeared.count(), 0);
        QVERIFY(monitor.isOpen());
    }
};

}  // namespace valmon::halvex::test

HALVEX_RUNTIME_TEST_MAIN(valmon::halvex::test::ServiceWatchTest)
#include "service_watch_test.moc"
