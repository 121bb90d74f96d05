// The channel against real children: the build's relay and daemon (the daemon copy against the
// simulated UPS), and small scripts where a child must misbehave on purpose.
#include "client/halvex/core/pipe_ipc.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/halvex/core/polling.h"
#include "client/halvex/tests/runtime/app_root.h"
#include "client/halvex/tests/runtime/child_processes.h"
#include "client/halvex/tests/runtime/runtime_test_main.h"
#include "platform/paths/paths.h"
#include "tests/e2e/fault_harness.h"
#include "tests/support/temp_dir.h"

namespace valmon::halvex::test {
namespace {

using namespace std::chrono_literals;

// Upper bound for every wait on a child in these tests; the UPS line check allows twice this.
constexpr int kWaitMs = 10'000;
// Built from the request's data and size, so no terminating zero is needed.
const QByteArray kStatus{kStatusRequest.data(), qsizetype(kStatusRequest.size())};

// Reads a channel as the application's reply reader does: takes each chunk, gathers whole
// texts, re-arms. Without `rearm` it only counts the notifications and takes nothing.
class ChannelReader {
public:
    // The channel is held by reference and must outlive the reader.
    explicit ChannelReader(pipeIpc& channel, bool rearm = true)
        : m_channel{channel}, m_rearm{rearm} {}

    // Registers m_target with two callbacks: onRead for each data notification and a counter for
    // the channel's end. The result tells whether the channel accepted the target.
    bool attach() {
        return m_channel.addNotifyByTarget(
            &m_target, [this] { onRead(); }, [this] { ++ends; });
    }
    bool has_text_starting(const QByteArray& head) const {
        for (const QByteArray& text : texts) {
            if (text.startsWith(head)) {
                return true;
            }
        }
        return false;
    }
    // A line counts only with a newline on both sides, so "state=0" is not found at the very start
    // of a text or inside "state=01".
    bool has_line(const QByteArray& line) const {
        for (const QByteArray& text : texts) {
            if (text.contains("\n" + line + "\n")) {
                return true;
            }
        }
        return false;
    }

    QList<QByteArray> texts;
    int reads{0};
    int ends{0};

private:
    // With rearm, takes what is waiting, feeds it to the pending response, keeps any completed
    // text and arms the notification again. Without it the notification stays spent after the
    // first one, which readNotificationIsOneShot relies on.
    void onRead() {
        ++reads;
        if (!m_rearm) {
            return;
        }
        if (const auto text = m_channel.appendResponse(m_channel.takeAvailable())) {
            texts.append(QByteArray::fromStdString(*text));
        }
        m_channel.enableDataNotify();
    }

    pipeIpc& m_channel;
    bool m_rearm;
    QObject m_target;
};

}  // namespace

class PipeIpcTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test row; clearing VALMON_HID_SIM keeps a later child from inheriting the
    // simulator's directory.
    void cleanup() {
        ::unsetenv("VALMON_HID_SIM");
        // No test leaves a child behind, running or unreaped.
        QTRY_COMPARE_WITH_TIMEOUT(children_named("valpipe"), 0, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(children_named("valmonuser"), 0, kWaitMs);
    }

    void startsTheResourceWithItsOneArgument_data() {
        QTest::addColumn<bool>("alone");
        QTest::addColumn<QString>("name");
        QTest::newRow("relay") << false << "valpipe";
        QTest::newRow("daemon copy") << true << "valmonuser";
    }
    // Each resource becomes a script that prints its own name, its argument count and its
    // arguments, one per line. The expected output therefore shows which program ran and that it
    // got exactly one argument.
    void startsTheResourceWithItsOneArgument() {
        QFETCH(bool, alone);
        QFETCH(QString, name);
        const AppRoot root{{"/usr/lib/orvane"}};
        for (const char* resource : {"valpipe", "valmonuser"}) {
            root.script_resource(resource,
                                 std::string{"printf '%s\\n' "} + resource + " \"$#\" \"$@\"");
        }
        // The daemon copy gets "-slave", and the relay gets the user socket path.
        const std::string argument = alone ? "-slave" : paths::user_socket();
        QCOMPARE(pipeIpc::program_path(alone), root.resource(name.toStdString()));

        pipeIpc channel;
        QVERIFY(channel.create(alone));
        QByteArray out;
        // read is called until it answers false; out gathers everything the script printed.
        while (channel.read(out, 10s)) {
        }
        QCOMPARE(out, name.toUtf8() + "\n1\n" + QByteArray::fromStdString(argument) + "\n");
    }

    // With the real daemon running, one status request through the relay is announced once by
    // requestWritten with its exact bytes, and it is answered with a text starting "STATUS\n"
    // while the channel stays open.
    void relayCarriesRequestsAndReplies() {
        const AppRoot root;
        root.link_programs();
        e2e::Valmond daemon{VALMOND_PATH};
        QVERIFY(daemon.start());

        pipeIpc channel;
        QVERIFY(channel.create(false));
        ChannelReader reader{channel};
        QVERIFY(reader.attach());
        QSignalSpy written(&channel, &pipeIpc::requestWritten);
        QVERIFY(channel.write(kStatus));
        QCOMPARE(written.count(), 1);
        QCOMPARE(written.at(0).at(0).toByteArray(), kStatus);
        QTRY_VERIFY_WITH_TIMEOUT(reader.has_text_starting("STATUS\n"), kWaitMs);
        QCOMPARE(reader.ends, 0);
    }

    void aloneModeRunsTheDaemonCopyOnTheUps() {
        const AppRoot root;
        root.link_programs();
        const test_support::TempDir sim{"orvsim"};
        ::setenv("VALMON_HID_SIM", sim.path().c_str(), 1);
        e2e::Upssim ups;
        QVERIFY(ups.start(UPSSIM_PATH, PROFILE_PATH, sim.path()));

        pipeIpc channel;
        QVERIFY(channel.create(true));
        ChannelReader reader{channel};
        QVERIFY(reader.attach());
        QVERIFY(channel.write(kStatus));
        QTRY_VERIFY_WITH_TIMEOUT(reader.has_text_starting("STATUS\n"), kWaitMs);
        // Found through the inherited environment, the UPS answers: state 0 in the reply or in
        // the push that follows the connection.
        QTRY_VERIFY_WITH_TIMEOUT(reader.has_line("state=0"), 2 * kWaitMs);
        QCOMPARE(reader.ends, 0);
    }

    void readNotificationIsOneShot() {
        const AppRoot root{{"/usr/lib/orvane"}};
        root.script_resource("valpipe", "printf 'first\\n'; read line; printf 'second\\n'");
        pipeIpc channel;
        QVERIFY(channel.create(false));
        ChannelReader counter{channel, false};
        QVERIFY(counter.attach());
        // The first notification is for "first". The counter neither takes the bytes nor re-arms,
        // so no later notification can come.
        QTRY_COMPARE_WITH_TIMEOUT(counter.reads, 1, kWaitMs);

        // The line lets the script get past read, print "second" and exit, and the exit reaches
        // the end callback.
        QVERIFY(channel.write(QByteArray("go\n")));
        QTRY_COMPARE_WITH_TIMEOUT(counter.ends, 1, kWaitMs);
        QCOMPARE(counter.reads, 1);  // "second" came while nothing was armed

        // Bytes already waiting are announced, from the event loop.
        channel.enableDataNotify();
        // enableDataNotify never calls back from inside itself: the count is unchanged right after
        // the call and grows only once the event loop runs.
        QCOMPARE(counter.reads, 1);
        QTRY_COMPARE(counter.reads, 2);
        // Nothing was taken before, so both lines wait together in the channel.
        QCOMPARE(channel.takeAvailable(), QByteArray("first\nsecond\n"));
    }

    void childThatCannotStartIsReportedAsEnded_data() {
        QTest::addColumn<bool>("attach_after_failure");
        QTest::newRow("attached at once") << false;
        QTest::newRow("attached after the failure") << true;
    }
    void childThatCannotStartIsReportedAsEnded() {
        QFETCH(bool, attach_after_failure);
        const AppRoot root{{"/usr/lib/orvane"}};  // no programs
        pipeIpc channel;
        channel.create(false);
        ChannelReader reader{channel};
        // In this row the failure is made to happen first, by waiting until a write is refused;
        // attaching afterwards must still bring exactly one end, later, from the event loop.
        if (attach_after_failure) {
            QTRY_VERIFY_WITH_TIMEOUT(!channel.write(kStatus), kWaitMs);
        }
        QVERIFY(reader.attach());
        QCOMPARE(reader.ends, 0);  // never from inside the call
        QTRY_COMPARE_WITH_TIMEOUT(reader.ends, 1, kWaitMs);
        QVERIFY(!channel.write(kStatus));
        QVERIFY(!channel.isClosed());  // closing is the target's part
        // A child that never ran gives no data notification.
        QCOMPARE(reader.reads, 0);
    }

    // A window run by root with VALMON_ROOT naming a tree that another user can change: neither
    // the relay nor the daemon copy from it runs, as root or at all; the channel ends instead.
    void programsAnotherUserCouldChangeAreNotRunAsRoot_data() {
        QTest::addColumn<bool>("alone");
        QTest::addColumn<QString>("changed");
        for (const bool alone : {false, true}) {
            const char* const kind = alone ? "daemon copy, " : "relay, ";
            for (const char* changed : {"resources", "program", "link", "root"}) {
                QTest::addRow("%s%s of another user", kind, changed) << alone << changed;
            }
        }
    }
    // Each row hands one link in the chain to the program to nobody: the resources directory, the
    // program file, the symbolic link to it or the root. Each one alone must make the channel end
    // without running anything.
    void programsAnotherUserCouldChangeAreNotRunAsRoot() {
        if (::geteuid() != 0) {
            QSKIP("ownership checks need root");
        }
        QFETCH(bool, alone);
        QFETCH(QString, changed);
        constexpr uid_t kNobody = 65534;
        const AppRoot root{{"/usr/lib/orvane"}};
        const std::string ran = root.file("/ran");
        const std::string name = alone ? "valmonuser" : "valpipe";
        const std::string program = root.file("/programs/") + name;
        std::filesystem::create_directories(root.file("/programs"));
        root.script_resource(name, "touch " + ran);
        // The resource becomes a symbolic link to the script kept in programs/, so the link and
        // its target can be owned apart.
        std::filesystem::rename(root.resource(name), program);
        std::filesystem::create_symlink(program, root.resource(name));
        const std::string owned_by_nobody = changed == "resources" ? root.file("/usr/lib/orvane")
                                            : changed == "program" ? program
                                            : changed == "link"    ? root.resource(name)
                                                                   : root.path();
        // lchown changes the link itself in the "link" row, not the script it points at.
        QCOMPARE(::lchown(owned_by_nobody.c_str(), kNobody, kNobody), 0);

        pipeIpc channel;
        channel.create(alone);
        ChannelReader reader{channel};
        QVERIFY(reader.attach());
        QTRY_COMPARE_WITH_TIMEOUT(reader.ends, 1, kWaitMs);
        QVERIFY(!channel.write(kStatus));
        // The script's only act is creating ran, so its absence shows the program never ran.
        QVERIFY(!std::filesystem::exists(ran));

        // The same tree with every name root's again: the program runs.
        QCOMPARE(::lchown(owned_by_nobody.c_str(), 0, 0), 0);
        // The same channel object is created again after it ended.
        channel.create(alone);
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(ran), kWaitMs);
        channel.close();
    }

    void childThatEndsIsReportedOnce_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("relay without a daemon") << false;
        QTest::newRow("killed by a signal") << true;
    }
    // In one row the relay ends on its own with no daemon to reach; in the other the script kills
    // itself with SIGKILL. Either way the end callback fires once.
    void childThatEndsIsReportedOnce() {
        QFETCH(bool, killed);
        const AppRoot root;
        if (killed) {
            root.script_resource("valpipe", "kill -KILL $$");
        } else {
            root.link_programs();
        }
        pipeIpc channel;
        channel.create(false);
        ChannelReader reader{channel};
        QVERIFY(reader.attach());
        QTRY_COMPARE_WITH_TIMEOUT(reader.ends, 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(children_named("valpipe"), 0, kWaitMs);
        QCoreApplication::processEvents();
        // processEvents gives any late duplicate notification its chance after the child has left
        // the process list; the count must still be one.
        QCOMPARE(reader.ends, 1);
    }

    void closeSilencesTheTargetAndEndsTheChild() {
        const AppRoot root;
        root.link_programs();
        e2e::Valmond daemon{VALMOND_PATH};
        QVERIFY(daemon.start());
        pipeIpc channel;
        channel.create(false);
        ChannelReader counter{channel, false};
        QVERIFY(counter.attach());
        QVERIFY(channel.write(kStatus));
        QTRY_COMPARE_WITH_TIMEOUT(counter.reads, 1, kWaitMs);
        // A partial reply with no blank line yet: appendResponse completes nothing, and the buffer
        // holds bytes that close must discard.
        QVERIFY(!channel.appendResponse(QByteArray("STATUS\nstate=")));

        channel.enableDataNotify();  // the reply is waiting: a notification is on its way
        channel.close();
        QVERIFY(channel.isClosed());
        QCOMPARE(channel.getResponseSize(), std::size_t{0});
        QVERIFY(!channel.write(kStatus));
        QTRY_COMPARE_WITH_TIMEOUT(children_named("valpipe"), 0, kWaitMs);
        QCoreApplication::processEvents();
        // close drops the notification already queued: the read count stays 1, and no end is
        // reported even after the child has exited.
        QCOMPARE(counter.reads, 1);
        QCOMPARE(counter.ends, 0);
    }

    void closeKillsAChildThatIgnoresSigterm() {
        const AppRoot root{{"/usr/lib/orvane"}};
        // The script ignores SIGTERM, prints its pid and becomes sleep through exec, so the
        // printed pid is the very process close has to end.
        root.script_resource("valpipe", "trap '' TERM\necho $$\nexec sleep 60");
        pid_t pid = -1;
        {
            pipeIpc channel;
            channel.create(false);
            QByteArray out;
            QVERIFY(channel.read(out, 10s));
            pid = out.trimmed().toInt();
            QVERIFY(pid > 0);
        }                       // closed by its destructor
        QVERIFY(!reaped(pid));  // the close did not wait for it
        // It is ended and reaped within the wait even though SIGTERM is ignored.
        QTRY_VERIFY_WITH_TIMEOUT(reaped(pid), kWaitMs);
    }

    void readGivesUpWithoutAnAnswer_data() {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("deadline_ms");
        QTest::newRow("child exits without writing") << false << kWaitMs;
        QTest::newRow("child stays silent past the deadline") << true << 100;
    }
    // In one row the child exits at once and read must fail at the end of its output; in the other
    // it stays silent and read must give up at the 100 ms deadline. In both out stays empty, and
    // after close even a zero deadline fails.
    void readGivesUpWithoutAnAnswer() {
        QFETCH(bool, silent);
        QFETCH(int, deadline_ms);
        const AppRoot root;
        if (silent) {
            root.script_resource("valpipe", "exec sleep 60");
        } else {
            root.link_programs();
        }
        pipeIpc channel;
        channel.create(false);
        QByteArray out;
        QVERIFY(!channel.read(out, std::chrono::milliseconds{deadline_ms}));
        QVERIFY(out.isEmpty());
        channel.close();
        QVERIFY(!channel.read(out, 0ms));
    }

    // The response buffer counts bytes: "\xC3" and "\xA9" are the two UTF-8 bytes of é split
    // across chunks, so six ASCII bytes plus two give 8, and the joined text decodes whole.
    void responseSizeCountsBytes() {
        pipeIpc channel;
        QVERIFY(!channel.appendResponse(QByteArray("state=\xC3")));
        QVERIFY(!channel.appendResponse(QByteArray("\xA9")));
        // Seven characters, eight bytes.
        QCOMPARE(channel.getResponseSize(), std::size_t{8});
        const auto text = channel.appendResponse(QByteArray("\n\n"));
        QVERIFY(text.has_value());
        QCOMPARE(QString::fromStdString(*text), QStringLiteral(u"state=\u00e9\n\n"));
        // Without a blank line "x" completes nothing; resetResonse then empties the buffer.
        QVERIFY(!channel.appendResponse(QByteArray("x")));
        channel.resetResonse();
        QCOMPARE(channel.getResponseSize(), std::size_t{0});
    }
};

}  // namespace valmon::halvex::test

HALVEX_RUNTIME_TEST_MAIN(valmon::halvex::test::PipeIpcTest)
#include "pipe_ipc_test.moc"
