// The window against a daemon that misbehaves, through the build's relay: a stand-in takes the
// daemon's socket over and cuts its reply off, answers with something that is no reply, stops
// answering, or answers and hangs up. Setting changes end unconfirmed, with the page showing
// what the daemon holds, and the window never restarts its channel in a loop.
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <memory>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_standin.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

namespace {

const QString kUnconfirmed = QStringLiteral("The daemon did not confirm the change.");

}  // namespace

class OrvaneMisbehavingDaemonTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedSystem> m_system;
    std::unique_ptr<OrvaneApp> m_app;
    std::unique_ptr<daemonStandIn> m_standin;

    // The window running against the real daemon, its configuration page unlocked; the
    // privileged socket is then the stand-in's, while the daemon still serves the user socket.
    bool unlocked_page_with_standin(QByteArray reply, daemonStandIn::then after) {
        m_system = std::make_unique<SimulatedSystem>(service::installed);
        m_app = std::make_unique<OrvaneApp>();
        return m_system->start() && m_app->open_unlocked_config_page() &&
               standin_on(paths::privileged_socket(), std::move(reply), after);
    }
    bool standin_on(const std::string& path, QByteArray reply, daemonStandIn::then after) {
        m_standin.reset();
        m_standin = std::make_unique<daemonStandIn>(path, std::move(reply), after);
        return m_standin->listen();
    }
    QCheckBox* box(const char* outlet) const { return m_app->find<QCheckBox>(outlet); }
    daemon_config& cached() { return *m_app->delegate().getIpcProtocol()->getConfig(); }

private slots:
    void cleanup() {
        m_app.reset();
        m_standin.reset();
        m_system.reset();
        qunsetenv("ORVANE_AUTH_DEADLINE_MS");
    }

    // Part of a reply, or text that is no reply, when the relay ends or the deadline passes:
    // the change is not confirmed. The box goes back, the user is told, and the page asks the
    // daemon what it holds.
    void cutOffReplyConfirmsNothing() {
        qputenv("ORVANE_AUTH_DEADLINE_MS", "1000");
        QVERIFY(unlocked_page_with_standin({}, daemonStandIn::then::hang_up));
        QCheckBox* hibernate = box("m_checkbox_change_sleep_to_hibernate");
        const struct {
            const char* reply;
            daemonStandIn::then after;
        } cases[] = {
            {"SETUP\n", daemonStandIn::then::hang_up},
            {"SETUP\n", daemonStandIn::then::stay_silent},
            {"SETUP\nerror_id=1\n", daemonStandIn::then::hang_up},
            {"SETUP\nerror_id=1", daemonStandIn::then::stay_silent},
            {"SETUP\n\n", daemonStandIn::then::hang_up},
            {"HELLO\n\n", daemonStandIn::then::hang_up},
            {"stray text", daemonStandIn::then::stay_silent},
        };
        for (const auto& c : cases) {
            const QByteArray name =
                QByteArray(c.reply).replace('\n', "\\n") +
                (c.after == daemonStandIn::then::hang_up ? " then hang up" : " then silence");
            QVERIFY2(standin_on(paths::privileged_socket(), c.reply, c.after), name);
            const bool before = hibernate->isChecked();
            const std::size_t alerts = m_app->prompt().shown.size();
            const qsizetype requests = m_app->requests().size();
            hibernate->click();
            QVERIFY2(m_app->changes_answered(), name);
            QCOMPARE(m_standin->requests(), 1);
            QVERIFY2(hibernate->isChecked() == before, name);
            QVERIFY2(cached().hibernate_in_sleep == before, name);
            QVERIFY2(m_app->prompt().shown.size() == alerts + 1, name);
            QCOMPARE(m_app->prompt().shown.back().message, kUnconfirmed);
            QVERIFY2(m_app->requests(requests).contains(kConfigRequest), name);
        }
    }

    // A daemon that has stopped: the change the deadline ends takes the ones queued behind it
    // along, unsent, with one alert, and the page is the user's again at once.
    void changesQueuedBehindAnUnansweredOneEndWithIt() {
        qputenv("ORVANE_AUTH_DEADLINE_MS", "1500");
        QVERIFY(unlocked_page_with_standin({}, daemonStandIn::then::stay_silent));
        auto* page = m_app->find<QWidget>("m_view_config");
        QCheckBox* const boxes[] = {box("m_checkbox_change_sleep_to_hibernate"),
                                    box("m_checkbox_force_ups_reboot"),
                                    box("m_checkbox_mute_ups_after_shutdown")};
        bool before[3];
        // Clicked before the page shows that it waits.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(boxes[i]->isEnabled());
            before[i] = boxes[i]->isChecked();
            boxes[i]->click();
        }
        QTRY_VERIFY(!page->isEnabled());
        QVERIFY(m_app->changes_answered());
        QVERIFY(page->isEnabled());
        QCOMPARE(m_standin->requests(), 1);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(boxes[i]->isChecked(), before[i]);
        }
        QCOMPARE(cached().hibernate_in_sleep, before[0]);
        QCOMPARE(cached().force_reboot, before[1]);
        QCOMPARE(cached().mute_in_shutdown, before[2]);
        QCOMPARE(m_app->prompt().shown.size(), std::size_t{1});
        QCOMPARE(m_app->prompt().shown.front().message, kUnconfirmed);

        // The next change goes out on its own.
        boxes[0]->click();
        QVERIFY(m_app->changes_answered());
        QCOMPARE(m_standin->requests(), 2);
        QCOMPARE(m_app->prompt().shown.size(), std::size_t{2});
    }

    // A daemon that answers every connection and hangs up: each new relay waits a back-off that
    // doubles, as for one that never answered.
    void daemonThatAnswersAndHangsUpIsBackedOff() {
        m_system = std::make_unique<SimulatedSystem>(service::installed);
        std::filesystem::create_directories(paths::run_dir());
        QVERIFY(
            standin_on(paths::user_socket(), "STATUS\nstate=3\n\n", daemonStandIn::then::hang_up));
        m_app = std::make_unique<OrvaneApp>();
        QSignalSpy scheduled(&m_app->delegate(),
                             &halvex::halvexAppDelegate::channelRestartScheduled);
        m_app->launch();
        QTRY_VERIFY_WITH_TIMEOUT(scheduled.size() >= 3, kAppWaitMs);
        // The readiness probe, then one relay for each wait.
        QVERIFY2(m_standin->requests() <= 5, qPrintable(QString::number(m_standin->requests())));
        QList<int> waits;
        for (const QList<QVariant>& call : scheduled.mid(0, 3)) {
            waits.append(call.at(0).toInt());
        }
        QCOMPARE(waits, (QList<int>{200, 400, 800}));
        QVERIFY(!m_app->running());
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneMisbehavingDaemonTest>(argc, argv);
}

#include "orvane_misbehaving_daemon_test.moc"
