// The application against the service when luck is bad: the daemon restarting again and again,
// its run directory gone, the UPS going away or failing over while the application is still
// polling, a UPS that never stops reporting, the relay dying mid-reply and replies at the edge
// of what the protocol carries. Every scenario ends with the window showing the UPS running.
#include <signal.h>

#include <QSignalSpy>
#include <QTest>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/halvex/tests/runtime/child_processes.h"
#include "platform/paths/paths.h"
#include "tests/e2e/orvane_harness.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime: empties its quarantine of freed blocks and gives free memory
// back to the system.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace valmon::e2e {

namespace {

constexpr std::string_view kCapacityPath = "0x84:0x04/0x84:0x24/0x85:0x66";

// Resident memory of this process in KiB, from /proc/self/status. Freed memory that a sanitizer
// holds back to catch late uses is given back first: it would count every block ever freed.
long resident_kib() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// A daemon reply with every "key=value" line's value replaced.
std::string with_values(const std::string& reply, const std::string& value) {
    std::string out;
    std::size_t at = 0;
    while (at < reply.size()) {
        const std::size_t end = reply.find('\n', at);
        const std::string line = reply.substr(at, end - at);
        const std::size_t equals = line.find('=');
        out += equals == std::string::npos ? line : line.substr(0, equals + 1) + value;
        out += '\n';
        at = end + 1;
    }
    return out;
}

}  // namespace

class OrvaneResilienceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedSystem> m_system;
    std::unique_ptr<OrvaneApp> m_app;

    bool set_up() {
        m_system = std::make_unique<SimulatedSystem>(service::installed);
        m_app = std::make_unique<OrvaneApp>();
        return m_system->start();
    }
    SimulatedUps& ups() { return m_system->ups; }
    bool launch_running() {
        if (!set_up()) {
            return false;
        }
        m_app->launch();
        return settled();
    }
    bool settled() {
        return QTest::qWaitFor([&] { return m_app->settled(); }, kAppWaitMs);
    }
    bool shows_state(const char* state) {
        return QTest::qWaitFor([&] { return m_app->state() == QLatin1String(state); }, kAppWaitMs);
    }
    bool shows(const char* outlet, const QString& text) {
        return QTest::qWaitFor([&] { return m_app->text(outlet) == text; }, kAppWaitMs);
    }
    // The one relay killed, while nothing else runs on the loop; true once the next relay has
    // taken the application through polling again.
    bool relay_killed_and_polled_again() {
        const std::vector<pid_t> relays = halvex::test::child_pids_named("valpipe");
        const qsizetype before = m_app->requests().size();
        return relays.size() == 1 && ::kill(relays.front(), SIGKILL) == 0 &&
               QTest::qWaitFor(
                   [&] {
                       return m_app->requests(before).contains(kStatusRequest) && m_app->settled();
                   },
                   kAppWaitMs);
    }
    // The UPS as the profile describes it, on the summary page.
    void verify_running_ups() {
        QVERIFY(QTest::qWaitFor([&] { return m_app->running(); }, kAppWaitMs));
        QVERIFY(shows("m_text_model_name", QStringLiteral("SIMUPS 1500")));
        QVERIFY(shows("m_text_power_condition", QStringLiteral("Normal Voltage")));
    }

private slots:
    void cleanup() {
        m_app.reset();
        m_system.reset();
    }

    // Idle connections of another local user take no slot this user's window needs.
    void anotherUsersIdleConnectionsLockNoWindowOut() {
        QVERIFY(set_up());
        constexpr uid_t kNobody = 65534;
        std::array<SocketClient, 12> hoard;
        for (SocketClient& client : hoard) {
            QVERIFY(client.connect_as(kNobody, paths::user_socket()));
        }
        m_app->launch();
        QVERIFY(settled());
        verify_running_ups();
    }

    // This user's own share of the slots taken: the window tries again after a wait that
    // doubles, and gets in once a slot is free.
    void ownFullShareIsWaitedOutWithAGrowingWait() {
        QVERIFY(set_up());
        std::array<SocketClient, 4> own;
        for (SocketClient& client : own) {
            QVERIFY(client.connect(paths::user_socket()));
            QVERIFY(client.send("STATUS\n\n") && client.reply("STATUS\n"));
        }
        QSignalSpy scheduled(&m_app->delegate(),
                             &halvex::halvexAppDelegate::channelRestartScheduled);
        m_app->launch();
        QTRY_VERIFY_WITH_TIMEOUT(scheduled.size() >= 3, kAppWaitMs);
        QCOMPARE(scheduled.at(0).at(0).toInt(), 200);
        QCOMPARE(scheduled.at(1).at(0).toInt(), 400);
        QCOMPARE(scheduled.at(2).at(0).toInt(), 800);
        QVERIFY(!m_app->running());

        own.front().close();
        QVERIFY(settled());
        verify_running_ups();
    }

    void daemonRestartedFiveTimesInARow() {
        QVERIFY(launch_running());
        for (int i = 0; i < 5; ++i) {
            QVERIFY(exited_cleanly(m_system->daemon.stop()));
            QVERIFY(start_connected_daemon(m_system->daemon));
            // Let the application see part of each restart, never all of it.
            QTest::qWait(50 * i);
        }
        verify_running_ups();
        QCOMPARE(halvex::test::children_named("valpipe"), 1);
    }

    void runDirectoryRemovedAndCreatedAgain() {
        QVERIFY(launch_running());
        QVERIFY(exited_cleanly(m_system->daemon.stop()));
        std::filesystem::remove_all(m_system->root.file("/var/run"));
        QVERIFY(shows_state("Not Running"));

        std::filesystem::create_directory(m_system->root.file("/var/run"));
        QVERIFY(start_connected_daemon(m_system->daemon));
        verify_running_ups();
    }

    void upsUnpluggedDuringStartUpPolling() {
        QVERIFY(set_up());
        m_app->launch();
        QVERIFY(ups().send("unplug\n"));
        QVERIFY(status_shows("state=3"));
        QVERIFY(shows_state("Communication Lost"));

        QVERIFY(ups().send("plug\n"));
        verify_running_ups();
    }

    void mainsFailingDuringStartUpPolling() {
        QVERIFY(set_up());
        m_app->launch();
        QVERIFY(ups().set_mains(false));
        QVERIFY(settled());
        QVERIFY(shows("m_text_power_condition", QStringLiteral("Blackout")));
        QVERIFY(m_app->text("m_text_battery_capacity").endsWith(QStringLiteral("(Discharging)")));

        QVERIFY(ups().set_mains(true));
        verify_running_ups();
    }

    // A few hundred input reports a second for a few seconds, the mains flapping with each: the
    // window follows to the last one without its memory growing.
    void continuousInputReportsAreFollowedToTheLast() {
        QVERIFY(launch_running());
        const long before = resident_kib();
        QVERIFY(before > 0);
        bool present = false;
        for (int batch = 0; batch < 100; ++batch) {
            for (int i = 0; i < 10; ++i) {
                present = !present;
                QVERIFY(ups().set_mains(present));
            }
            QTest::qWait(25);
        }
        QVERIFY(!present);
        // A capacity only the daemon's next poll reads, pushed after every report before it: once
        // the window shows it, nothing of the flood is still on its way.
        QVERIFY(ups().send("set " + std::string{kCapacityPath} + " 42\n"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_app->text("m_text_battery_capacity").startsWith(QStringLiteral("42 %"));
            },
            kAppWaitMs));
        QVERIFY(m_app->text("m_text_battery_capacity").endsWith(QStringLiteral("(Discharging)")));
        QCOMPARE(m_app->text("m_text_power_condition"), QStringLiteral("Blackout"));
        QCOMPARE(m_app->state(), QStringLiteral("Running"));
        QVERIFY2(
            resident_kib() - before < 64 * 1024,
            qPrintable(QStringLiteral("VmRSS %1 KiB -> %2 KiB").arg(before).arg(resident_kib())));

        QVERIFY(ups().set_mains(true));
        verify_running_ups();
    }

    // Half a push has arrived when the relay dies: the next relay's replies start afresh.
    void relayKilledInTheMiddleOfAReply() {
        QVERIFY(launch_running());
        m_app->delegate().readResponseChunk(
            QByteArrayLiteral("STATUS_PUSH\nstate=3\nmodel_name=Half a rep"));
        QVERIFY(relay_killed_and_polled_again());
        verify_running_ups();
        QCOMPARE(m_app->delegate().getPipeIpc()->getResponseSize(), std::size_t{0});
    }

    // A UPS whose model name holds markup, control bytes and a character the daemon passes on
    // as one byte that is not UTF-8: the window shows the text as text.
    void upsStringsReachTheWindowAsPlainText() {
        const auto profile =
            std::filesystem::path(PROFILE_PATH).parent_path() / "ups-hostile-strings.json";
        m_system =
            std::make_unique<SimulatedSystem>(service::installed, run_parent::present, profile);
        m_app = std::make_unique<OrvaneApp>();
        QVERIFY(m_system->start());
        m_app->launch();
        QVERIFY(settled());
        const auto* model = m_app->find<QLabel>("m_text_model_name");
        // Control bytes come as spaces, "\xe9" as the replacement character, the tags as typed.
        QCOMPARE(model->text(), QStringLiteral("<b>Caf\uFFFD</b>  [2J"));
        QCOMPARE(model->textFormat(), Qt::PlainText);
        QCOMPARE(m_app->state(), QStringLiteral("Running"));
    }

    // Every value of a real reply at the edges of what it may hold, keys the application does
    // not know, and a UPS's strings with control bytes and invalid UTF-8, read as the channel
    // reads them; a new relay's polling puts the summary right.
    void repliesAtTheLimitsLeaveTheWindowWhole() {
        QVERIFY(launch_running());
        const std::optional<std::string> reply = status();
        QVERIFY(starts_with(reply, "STATUS\n"));
        const std::string push = "STATUS_PUSH" + reply->substr(6);
        const std::string long_text(200, 'W');
        const std::vector<std::string> values{
            "2147483647",
            "-2147483648",
            "9223372036854775807",
            "-99999999999999999999999",
            "",
            "x",
            long_text,
            std::string("\x01\x1b[2J\x7f\t\r", 7),
            "\xff\xfe\xc3(\xe2\x82",
            "SIM\xe9UPS\xc0\xaf\xed\xa0\x80",
            std::string(1, '\0'),
        };
        for (const std::string& value : values) {
            std::string text = with_values(push, value);
            text.insert(text.size() - 1, "no_such_key=" + value + "\n=\n" + value + "\n");
            m_app->delegate().readResponseChunk(QByteArray(text.data(), qsizetype(text.size())));
            QVERIFY(m_app->text("m_text_model_name").size() <= 64);
        }
        QCOMPARE(m_app->delegate().getPipeIpc()->getResponseSize(), std::size_t{0});

        QVERIFY(relay_killed_and_polled_again());
        verify_running_ups();
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneResilienceTest>(argc, argv);
}

#include "orvane_resilience_test.moc"
