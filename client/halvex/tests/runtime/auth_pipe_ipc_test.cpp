// The privileged channel against relays that are scripts in a temporary root: what it runs, how
// it reads a reply in pieces, its deadline, and its refusal of a relay others could change.
#include "client/halvex/core/auth_pipe_ipc.h"

#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "client/halvex/core/child_disposal.h"
#include "client/halvex/tests/runtime/app_root.h"
#include "client/halvex/tests/runtime/runtime_test_main.h"
#include "platform/paths/paths.h"

namespace valmon::halvex::test {
namespace {

using namespace std::chrono_literals;

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

class authPipeIpcTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AppRoot> m_root;

    // A relay that records its arguments and request, then answers with `reply` (printf format).
    std::string fake_relay(std::string_view reply, std::string_view after = {}) {
        const std::string log = m_root->file("/relay.log");
        m_root->script_resource(
            "valpipe", "printf '%s\\n' \"$*\" > " + log +
                           "\nwhile IFS= read -r line; do printf '%s\\n' \"$line\" >> " + log +
                           "; [ -z \"$line\" ] && break; done\nprintf '" + std::string{reply} +
                           "'\n" + std::string{after});
        return log;
    }

    // The reply to one request, read on the event loop; nullopt when none came in 10 s.
    static std::optional<QByteArray> exchange(authPipeIpc& relay, const QByteArray& request) {
        QSignalSpy replied(&relay, &authPipeIpc::replied);
        if (!relay.write(request) || !relay.read() || !replied.wait(10'000)) {
            return std::nullopt;
        }
        return replied.takeFirst().at(0).toByteArray();
    }

    // A relay's child ends on its own after the reply: waited for here, before its script is
    // written again or its root goes.
    static void end_relays() {
        finish_disposed_children(5s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void init() { m_root = std::make_unique<AppRoot>(); }
    void cleanup() {
        end_relays();
        m_root.reset();
    }

    void privilegedRequestRunsTheRelayOnThePrivilegedSocket() {
        // The reply comes in two pieces.
        const std::string log = fake_relay("SETUP\\n", "sleep 0.2\nprintf 'error_id=1\\n\\n'");
        authPipeIpc relay;
        QVERIFY(relay.create(true, false));
        QCOMPARE(exchange(relay, "SETUP\nalarm=off\n\n"), QByteArray("SETUP\nerror_id=1\n\n"));
        QVERIFY(relay.isClosed());
        // Running as root, the relay runs directly: no pkexec.
        QCOMPARE(read_all(log), paths::privileged_socket() + "\nSETUP\nalarm=off\n\n");
    }

    void scriptEndingInALineBreakIsReadWholeWhenItsLastNewlineComesLate() {
        fake_relay("SCRIPT_GET\\nscript=echo^\\n\\n", "sleep 0.2\nprintf '\\n'");
        authPipeIpc relay;
        QVERIFY(relay.create(true, false));
        QCOMPARE(exchange(relay, "SCRIPT_GET\n\n"), QByteArray("SCRIPT_GET\nscript=echo^\n\n\n"));
    }

    // The daemon may add pushes to the connection before and after the reply: only the reply
    // reaches the caller.
    void pushesAroundTheReplyAreDropped() {
        struct Case {
            const char* request;
            std::string_view reply;
            std::string_view after;
            QByteArray expected;
        };
        const Case cases[] = {
            {"SETUP\nalarm=off\n\n",
             "STATUS_PUSH\\nstate=0\\n\\nSETUP\\nerror_id=1\\n\\nSTATUS_PUSH\\nstate=1\\n\\n", "",
             "SETUP\nerror_id=1\n\n"},
            {"SCRIPT_GET\n\n", "CONFIG_PUSH\\nalarm=on\\n\\nSCRIPT_GET\\necho^\\n\\n",
             "sleep 0.2\nprintf '\\nSTATUS_PUSH\\nstate=0\\n\\nENERGY_PUSH\\nwatt=1\\n\\n'",
             "SCRIPT_GET\necho^\n\n\n"},
        };
        for (const Case& c : cases) {
            fake_relay(c.reply, c.after);
            authPipeIpc relay;
            QVERIFY(relay.create(true, false));
            QCOMPARE(exchange(relay, c.request), c.expected);
            end_relays();
        }
    }

    void unprivilegedRequestStaysOnTheUserSocket() {
        const std::string log = fake_relay("ENERGY\\n\\n");
        authPipeIpc relay;
        QVERIFY(relay.create(false, false));
        QVERIFY(exchange(relay, "ENERGY\nmin_date\n\n"));
        QCOMPARE(read_all(log).substr(0, paths::user_socket().size()), paths::user_socket());
    }

    // The unprivileged relay too: a window run by root would run it as root.
    void relayOthersCouldChangeIsNotRun_data() {
        QTest::addColumn<bool>("authorized");
        QTest::newRow("privileged socket") << true;
        QTest::newRow("user socket, window run by root") << false;
    }
    void relayOthersCouldChangeIsNotRun() {
        QFETCH(bool, authorized);
        if (!authorized && ::geteuid() != 0) {
            QSKIP("a window not run by root runs its user's relay");
        }
        const std::string log = fake_relay("SETUP\\nerror_id=1\\n\\n");
        namespace fs = std::filesystem;
        fs::permissions(m_root->resource("valpipe"), fs::perms::group_write, fs::perm_options::add);
        authPipeIpc relay;
        QVERIFY(!relay.create(authorized, false));
        QVERIFY(relay.isClosed());
        QVERIFY(!fs::exists(log));
    }

    // Half a reply and then silence, the input still open: the deadline ends the request with what
    // came, and the relay goes.
    void halfAReplyEndsAtTheDeadline() {
        fake_relay("SETUP\\n", "exec cat >/dev/null");
        authPipeIpc relay(300ms);
        QVERIFY(relay.create(true, false));
        QSignalSpy late(&relay, &authPipeIpc::answeredLate);
        QCOMPARE(exchange(relay, "SETUP\nalarm=on\n\n"), QByteArray("SETUP\n"));
        QVERIFY(relay.isClosed());
        QVERIFY(late.isEmpty());
    }

    // A daemon that has not read the request by the deadline: the request ends with no reply,
    // but the relay stays until the daemon answers, a push not counting, or the relay ends.
    void unansweredRequestIsWatchedUntilTheDaemonAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("reply after a push") << QStringLiteral(
            "printf 'STATUS_PUSH\\nstate=0\\n\\n'; sleep 0.3; "
            "printf 'SETUP\\nerror_id=1\\n\\n'; exec cat >/dev/null");
        QTest::newRow("relay ends") << QStringLiteral("exit 0");
    }
    void unansweredRequestIsWatchedUntilTheDaemonAnswers() {
        QFETCH(QString, answer);
        const std::string go = m_root->file("/go");
        fake_relay("", "while [ ! -e " + go + " ]; do sleep 0.05; done\n" + answer.toStdString());
        authPipeIpc relay(300ms);
        QVERIFY(relay.create(true, false));
        QSignalSpy late(&relay, &authPipeIpc::answeredLate);
        QCOMPARE(exchange(relay, "SETUP\nalarm=on\n\n"), QByteArray{});
        QVERIFY(!relay.isClosed());
        QVERIFY(!late.wait(500));
        std::ofstream{go};
        QVERIFY(late.wait(10'000));
        QVERIFY(relay.isClosed());
        if (answer.contains(QLatin1String("push"))) {
            QVERIFY(read_all(m_root->file("/relay.log")).ends_with("\n\n"));
        }
    }

    void closedChannelRefusesEverything() {
        authPipeIpc relay;
        QVERIFY(!relay.write("STATUS\n\n"));
        QVERIFY(!relay.read());
        QVERIFY(!relay.create(true, true));  // the daemon copy as root is not offered
    }
};

}  // namespace valmon::halvex::test

HALVEX_RUNTIME_TEST_MAIN(valmon::halvex::test::authPipeIpcTest)
#include "auth_pipe_ipc_test.moc"
