// The window's polkit path, as a user's window takes it: the test runs unprivileged, in a session
// whose controlling terminal is a pseudo-terminal, against stand-ins for pkcheck, pkexec and
// dbus-send that record their arguments and whether they have a terminal, and answer as told.
// The relay and the installer sit behind root-owned links at the paths the policy pins.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/tests/ui/unprivileged_run.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "platform/auth/authorization.h"
#include "platform/paths/paths.h"
#include "tests/support/temp_dir.h"

namespace valmon::halvex::test {

namespace {

namespace fs = std::filesystem;

// Set for the unprivileged run once root has laid the fixture under VALMON_ROOT.
constexpr const char* kFixtureReady = "ORVANE_TEST_POLKIT_FIXTURE";

const QString kSetupOk = QStringLiteral("SETUP\nerror_id=1\n\n");
const std::string kObtained =
    "polkit\\56retains_authorization_after_challenge=true\n"
    "polkit\\56temporary_authorization_id=tmpauthz7\n";

// Where the stand-ins record and read what to answer: the unprivileged run's own directory.
std::string control_dir() {
    return paths::under_root("/ctl");
}

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, std::string_view text) {
    std::ofstream{path, std::ios::trunc} << text;
}

// A stand-in: records "NAME tty|notty ARGS" in calls.log; then NAME.out and NAME.err, if there,
// go to its standard output and error, and NAME.status, if there, is its exit status.
std::string recorder(std::string_view name) {
    const std::string n{name};
    return "#!/bin/sh\nc=" + control_dir() +
           "\nif ( : </dev/tty ) 2>/dev/null; then t=tty; else t=notty; fi\n"
           "echo \"" +
           n + " $t $*\" >> $c/calls.log\n";
}

std::string answer(std::string_view name) {
    const std::string n{name};
    return "[ -f $c/" + n + ".out ] && cat $c/" + n + ".out\n[ -f $c/" + n + ".err ] && cat $c/" +
           n + ".err >&2\n[ -f $c/" + n + ".status ] && exit $(cat $c/" + n + ".status)\n";
}

void script(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    write_file(path, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// Root's part: the tools and programs, root's and readable by all, and the control directory
// that the unprivileged run owns.
bool lay_fixture(const std::string& root) {
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(root + "/ctl");
    fs::create_directories(root + "/var/run/valmond");
    if (::chown((root + "/ctl").c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) {
        return false;
    }
    // Its listing of the session's temporary authorizations answers apart from its check.
    script(paths::pkcheck_tool(), recorder("pkcheck") + "if [ \"$1\" = --list-temp ]; then\n" +
                                      answer("pkcheck-list") + "exit 0\nfi\n" + answer("pkcheck") +
                                      "exit 0\n");
    script(paths::dbus_send_tool(), recorder("dbus-send") + answer("dbus-send") + "exit 0\n");
    // Runs the program once it has recorded the call, past its one option.
    script(paths::pkexec_tool(), recorder("pkexec") + answer("pkexec") + "shift\nexec \"$@\"\n");
    script(paths::app_resources() + "/bin/valpipe",
           recorder("valpipe") +
               "while IFS= read -r line; do printf '%s\\n' \"$line\" >> $c/requests.log; "
               "[ -z \"$line\" ] && break; done\ncat $c/reply\n");
    script(paths::installer_tool() + "-bin", recorder("installer") +
                                                 "while [ -e $c/installer.hold ]; do sleep 0.05; "
                                                 "done\n" +
                                                 answer("installer") + "exit 0\n");
    // What a packager may do: the pinned paths are root's links to the programs.
    fs::create_symlink("bin/valpipe", paths::app_resources() + "/valpipe");
    fs::create_symlink("installer-bin", paths::installer_tool());
    return true;
}

// pkcheck's listing of one temporary authorization of the session, held by the process `holder`.
std::string listed(std::string_view id, const auth::unix_process& holder,
                   std::string_view action = auth::kActionId) {
    return "authorization id: " + std::string{id} + "\naction:           " + std::string{action} +
           "\nsubject:          unix-process:" + std::to_string(holder.pid) + ":" +
           std::to_string(holder.start_time) +
           " (/usr/bin/orvane --from here)\n"
           "obtained:         12 sec ago (Tue 16 Dec 2025 10:00:00 AM UTC)\n"
           "expires:          4 min 48 sec from now (Tue 16 Dec 2025 10:05:00 AM UTC)\n\n";
}

// One refusal of polkit's tools and the sentence that tells the user.
struct refusal_case {
    const char* name;
    int status;
    const char* errors;
    QString message;
};

// polkit answers a wrong password, a prompt that ended without one and a rule that says no alike.
const QString kNotAllowed = QStringLiteral(
    "The administrator rights were refused: the password was wrong or not given, or your account "
    "is not allowed to make administrator changes.");
const QString kNoAgent = QStringLiteral(
    "No password prompt could be shown: no authentication agent runs in this session.");
const QString kCancelled = QStringLiteral("The administrator password prompt was cancelled.");
const QString kNoAuthority = QStringLiteral(
    "The administrator rights could not be asked for: the authorization service is not "
    "available.");
const QString kNotInstalled = QStringLiteral(
    "The administrator rights could not be asked for: the installation is incomplete (the "
    "application's authorization action is missing).");

const refusal_case kPkexecRefusals[] = {
    {"no agent", 127, "Error executing command as another user: No authentication agent found.\n",
     kNoAgent},
    {"not authorized", 127,
     "Error executing command as another user: Not authorized\n\nThis incident has been "
     "reported.\n",
     kNotAllowed},
    {"cancelled", 126, "Error executing command as another user: Request dismissed\n", kCancelled},
    {"no bus", 127,
     "Error getting authority: Error initializing authority: Could not connect: No such file or "
     "directory\n",
     kNoAuthority},
    {"no authority on the bus", 127,
     "Error checking for authorization org.freedesktop.policykit.exec: "
     "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.PolicyKit1 "
     "was not provided by any .service files\n",
     kNoAuthority},
};

const QString kKeptByWindow = QStringLiteral(
    "They stay with this window until it quits or they expire: until then the lock opens without "
    "a password.");
const QString kKeptUnanswered = QStringLiteral(
    "The authorization service is not available. The rights it gave this window may remain until "
    "the window quits or they expire; they are given back when the service answers again, before "
    "the lock opens.");
const QString kRevokeCall = QStringLiteral(
    "dbus-send notty --system --print-reply --reply-timeout=10000 "
    "--dest=org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority "
    "org.freedesktop.PolicyKit1.Authority.RevokeTemporaryAuthorizationById string:tmpauthz7");
const QString kListCall = QStringLiteral("pkcheck notty --list-temp");
const QString kNoReply =
    QStringLiteral("Error org.freedesktop.DBus.Error.NoReply: Did not receive a reply.\n");

}  // namespace

class polkitTest : public QObject {
    Q_OBJECT

private:
    recordingPrompt m_prompt;
    std::unique_ptr<halvexAppDelegate> m_delegate;

    static std::string control(std::string_view name) {
        return control_dir() + "/" + std::string{name};
    }
    static void tell(std::string_view name, std::string_view text) {
        write_file(control(name), text);
    }
    // The stand-ins' calls since the last look.
    static QStringList calls() {
        const QString log = QString::fromStdString(read_all(control("calls.log")));
        write_file(control("calls.log"), "");
        return log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    template <typename Widget>
    Widget* find(const char* outlet) const {
        return m_delegate->window()->findChild<Widget*>(QString::fromLatin1(outlet));
    }
    bool unlocked() const {
        m_delegate->unlockKey();
        return wait_for([this] { return m_delegate->isKeyUnlocked(); }, 10'000);
    }
    void ready() const {
        halvexAppDelegate& d = *m_delegate;
        d.setServiceReady(true);
        d.setCommunicationReady(true);
        d.setConfigRestored(true);
    }
    QStringList messages() const {
        QStringList shown;
        for (const recordingPrompt::alert& alert : m_prompt.shown) {
            shown.append(alert.message);
        }
        return shown;
    }
    // The command line the stand-in pkexec saw for `program`.
    // The command line of the lock's check, for this window's process.
    static QString check_call() {
        const std::optional<auth::unix_process> self = auth::current_process();
        return QStringLiteral(
                   "pkcheck notty --action-id com.qorvix.orvane.valpipe --process %1,%2,%3 "
                   "--allow-user-interaction")
            .arg(self->pid)
            .arg(self->start_time)
            .arg(self->uid);
    }
    static QString pkexec_call(const std::string& program, const std::string& argument) {
        return QString::fromStdString("pkexec notty --disable-internal-agent " + program + " " +
                                      argument);
    }

private slots:
    void initTestCase() {
        if (std::getenv(kFixtureReady) == nullptr) {
            QSKIP("root lays the fixture and starts the unprivileged run");
        }
        // Without a terminal of its own, the stand-ins' "notty" would prove nothing.
        const int terminal = ::open("/dev/tty", O_RDWR);
        QVERIFY(terminal >= 0);
        ::close(terminal);
    }

    void init() {
        for (const auto& entry : fs::directory_iterator(control_dir())) {
            fs::remove(entry.path());
        }
        tell("reply", kSetupOk.toStdString());
        m_prompt = recordingPrompt{};
        m_delegate = std::make_unique<halvexAppDelegate>(m_prompt);
    }
    void cleanup() { m_delegate.reset(); }

    // Closing the lock gives back the temporary authorization its pkcheck obtained, that one
    // alone, and only while polkit lists it as this window's: polkit numbers them afresh when it
    // restarts, and the id may since have gone to another process. When polkit does not take it
    // back, or the lock cannot tell whose it is, the window says what then holds.
    void lockGivesBackWhatItObtained_data() {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QString>("listErrors");
        QTest::addColumn<int>("revokeStatus");
        QTest::addColumn<QString>("revokeErrors");
        QTest::addColumn<QStringList>("givingBack");
        QTest::addColumn<QString>("told");
        const std::optional<auth::unix_process> self = auth::current_process();
        QVERIFY(self);
        const auth::unix_process other{self->pid + 1, self->start_time, self->uid};
        const auth::unix_process earlier{self->pid, self->start_time - 1, self->uid};
        const QString obtained = QString::fromStdString(kObtained);
        const QString ours = QString::fromStdString(listed("tmpauthz7", *self));
        const QStringList revoked{kListCall, kRevokeCall};
        const QStringList checked{kListCall};
        QTest::newRow("obtained") << obtained << ours << 0 << QString{} << 0 << QString{} << revoked
                                  << QString{};
        QTest::newRow("obtained, among others")
            << obtained
            << QString::fromStdString(listed("tmpauthz3", other) + listed("tmpauthz7", *self) +
                                      listed("tmpauthz9", *self, "org.example.other"))
            << 0 << QString{} << 0 << QString{} << revoked << QString{};
        QTest::newRow("obtained, revoke refused")
            << obtained << ours << 0 << QString{} << 1
            << QStringLiteral(
                   "Error org.freedesktop.PolicyKit1.Error.Failed: Cannot determine "
                   "session the caller is in\n")
            << revoked << kKeptByWindow;
        QTest::newRow("obtained, authority gone")
            << obtained << ours << 0 << QString{} << 1
            << QStringLiteral(
                   "Error org.freedesktop.DBus.Error.ServiceUnknown: The name "
                   "org.freedesktop.PolicyKit1 was not provided by any .service files\n")
            << revoked << kKeptUnanswered;
        QTest::newRow("obtained, authority fails to start")
            << obtained << ours << 0 << QString{} << 1
            << QStringLiteral(
                   "Error org.freedesktop.DBus.Error.Spawn.ChildExited: Process "
                   "org.freedesktop.PolicyKit1 exited with status 1\n")
            << revoked << kKeptUnanswered;
        QTest::newRow("obtained, authority stuck")
            << obtained << ours << 0 << QString{} << 1 << kNoReply << revoked << kKeptUnanswered;
        QTest::newRow("obtained, no bus")
            << obtained << ours << 0 << QString{} << 1
            << QStringLiteral(
                   "Failed to open connection to \"system\" message bus: Failed to "
                   "connect to socket /run/dbus/system_bus_socket: No such file or "
                   "directory\n")
            << revoked << kKeptUnanswered;
        QTest::newRow("obtained, expired meanwhile")
            << obtained << ours << 0 << QString{} << 1
            << QStringLiteral(
                   "Error org.freedesktop.PolicyKit1.Error.Failed: No such "
                   "authorization with id `tmpauthz7'\n")
            << revoked << QString{};
        // polkit restarted: its new numbering gave the id to another process, or to one that had
        // this window's id before, or it has none by that id.
        QTest::newRow("id now another process's")
            << obtained
            << QString::fromStdString(listed("tmpauthz7", other) + listed("tmpauthz8", *self)) << 0
            << QString{} << 0 << QString{} << checked << QString{};
        QTest::newRow("id now an earlier process's")
            << obtained << QString::fromStdString(listed("tmpauthz7", earlier)) << 0 << QString{}
            << 0 << QString{} << checked << QString{};
        QTest::newRow("id now another action's")
            << obtained << QString::fromStdString(listed("tmpauthz7", *self, "org.example.other"))
            << 0 << QString{} << 0 << QString{} << checked << QString{};
        QTest::newRow("not listed")
            << obtained << QString{} << 0 << QString{} << 0 << QString{} << checked << QString{};
        // Without the listing the lock cannot tell whose the id is.
        QTest::newRow("no login session to list")
            << obtained << QString{} << 1
            << QStringLiteral("Error getting session: No session for pid 4242\n") << 0 << QString{}
            << checked << kKeptByWindow;
        QTest::newRow("listing refused")
            << obtained << QString{} << 1
            << QStringLiteral(
                   "Error getting temporary authorizations: GDBus.Error:org.freedesktop."
                   "PolicyKit1.Error.Failed: Cannot determine session the caller is in\n")
            << 0 << QString{} << checked << kKeptByWindow;
        QTest::newRow("listing, no authority")
            << obtained << QString{} << 1
            << QStringLiteral(
                   "Error getting authority: Error initializing authority: Could not connect: "
                   "No such file or directory\n")
            << 0 << QString{} << checked << kKeptUnanswered;
        QTest::newRow("listing, authority stuck")
            << obtained << QString{} << 1
            << QStringLiteral("Error getting temporary authorizations: Timeout was reached\n") << 0
            << QString{} << checked << kKeptUnanswered;
        QTest::newRow("already there: another's")
            << QStringLiteral("polkit\\56temporary_authorization_id=tmpauthz3\n") << QString{} << 0
            << QString{} << 0 << QString{} << QStringList{} << QString{};
        QTest::newRow("nothing kept") << QString{} << QString{} << 0 << QString{} << 0 << QString{}
                                      << QStringList{} << QString{};
    }
    void lockGivesBackWhatItObtained() {
        QFETCH(QString, printed);
        QFETCH(QString, listing);
        QFETCH(int, listStatus);
        QFETCH(QString, listErrors);
        QFETCH(int, revokeStatus);
        QFETCH(QString, revokeErrors);
        QFETCH(QStringList, givingBack);
        QFETCH(QString, told);
        tell("pkcheck.out", printed.toStdString());
        tell("pkcheck-list.out", listing.toStdString());
        tell("pkcheck-list.status", std::to_string(listStatus));
        tell("pkcheck-list.err", listErrors.toStdString());
        tell("dbus-send.status", std::to_string(revokeStatus));
        tell("dbus-send.err", revokeErrors.toStdString());
        QVERIFY(unlocked());
        QCOMPARE(calls(), QStringList{check_call()});

        m_delegate->lockKey();
        QVERIFY(!m_delegate->isKeyUnlocked());
        QVERIFY(wait_for([this] { return !m_delegate->isGivingBackLock(); }, 10'000));
        QCOMPARE(calls(), givingBack);
        QCOMPARE(messages(), told.isEmpty() ? QStringList{} : QStringList{told});
        if (!told.isEmpty()) {
            QCOMPARE(m_prompt.shown.front().title,
                     QStringLiteral("The administrator rights could not be given back."));
        }
    }

    // Rights polkit did not answer for outlive its return: the next click on the lock gives them
    // back first, and opens the lock only once they are, so it never opens without a password.
    void unansweredGiveBackIsRetriedBeforeTheLockOpens() {
        const std::optional<auth::unix_process> self = auth::current_process();
        QVERIFY(self);
        tell("pkcheck.out", kObtained);
        tell("pkcheck-list.out", listed("tmpauthz7", *self));
        tell("dbus-send.status", "1");
        tell("dbus-send.err", kNoReply.toStdString());
        QVERIFY(unlocked());
        m_delegate->lockKey();
        QVERIFY(wait_for([this] { return !m_prompt.shown.empty(); }, 10'000));
        QCOMPARE(messages(), QStringList{kKeptUnanswered});

        // Still no answer: the lock stays closed and says so.
        calls();
        m_prompt.shown.clear();
        m_delegate->unlockKey();
        QVERIFY(wait_for([this] { return !m_prompt.shown.empty(); }, 10'000));
        QVERIFY(!m_delegate->isKeyUnlocked());
        QCOMPARE(messages(), QStringList{kKeptUnanswered});
        QCOMPARE(calls(), (QStringList{kListCall, kRevokeCall}));

        // polkit answers again: the rights go back, then the lock asks for them afresh.
        fs::remove(control("dbus-send.status"));
        fs::remove(control("dbus-send.err"));
        m_prompt.shown.clear();
        QVERIFY(unlocked());
        QCOMPARE(calls(), (QStringList{kListCall, kRevokeCall, check_call()}));
        QVERIFY(m_prompt.shown.empty());
    }

    void refusedLockSaysWhy() {
        const refusal_case refusals[] = {
            {"not authorized", 1, "Not authorized.\n", kNotAllowed},
            {"no agent", 2, "Authorization requires authentication but no agent is available.\n",
             kNoAgent},
            {"cancelled", 3, "Authentication request was dismissed.\n", kCancelled},
            {"no bus", 126,
             "Error getting authority: Error initializing authority: Could not connect: No such "
             "file or directory\n",
             kNoAuthority},
            {"authority stuck", 127,
             "Error checking for authorization com.qorvix.orvane.valpipe: Timeout was reached\n",
             kNoAuthority},
            // polkit answers, but does not know the window's action.
            {"action not installed", 127,
             "Error checking for authorization com.qorvix.orvane.valpipe: "
             "GDBus.Error:org.freedesktop.PolicyKit1.Error.Failed: Action "
             "com.qorvix.orvane.valpipe is not registered\n",
             kNotInstalled},
        };
        for (const refusal_case& refusal : refusals) {
            m_prompt.shown.clear();
            tell("pkcheck.status", std::to_string(refusal.status));
            tell("pkcheck.err", refusal.errors);
            m_delegate->unlockKey();
            QVERIFY(wait_for([this] { return !m_prompt.shown.empty(); }, 10'000));
            QVERIFY2(!m_delegate->isKeyUnlocked(), refusal.name);
            QCOMPARE(messages(), QStringList{refusal.message});
            QCOMPARE(m_prompt.shown.front().title, QStringLiteral("The lock could not be opened."));
        }
    }

    // The relay runs through pkexec at the pinned path (a root-owned link here), without a
    // terminal for pkexec to ask in.
    void changeRunsTheRelayAtThePinnedPathWithoutTerminal() {
        ready();
        QVERIFY(unlocked());
        calls();
        auto* reboot = find<QCheckBox>("m_checkbox_force_ups_reboot");
        reboot->click();
        QVERIFY(changes_answered(*m_delegate, 10'000));
        const std::string relay = paths::app_resources() + "/valpipe";
        QCOMPARE(
            calls(),
            (QStringList{pkexec_call(relay, paths::privileged_socket()),
                         QString::fromStdString("valpipe notty " + paths::privileged_socket())}));
        QCOMPARE(read_all(control("requests.log")), std::string{"SETUP\nforce_reboot=on\n\n"});
        QVERIFY(reboot->isChecked());
        QVERIFY(m_prompt.shown.empty());
    }

    // A refused relay ends the change, or the script's reading, with polkit's reason in words.
    void refusedRelaySaysWhy() {
        ready();
        QVERIFY(unlocked());
        auto* reboot = find<QCheckBox>("m_checkbox_force_ups_reboot");
        for (const refusal_case& refusal : kPkexecRefusals) {
            tell("pkexec.status", std::to_string(refusal.status));
            tell("pkexec.err", refusal.errors);
            m_prompt.shown.clear();
            reboot->click();
            QVERIFY(changes_answered(*m_delegate, 10'000));
            QVERIFY2(!reboot->isChecked(), refusal.name);
            m_delegate->openScriptEditSheet();
            QVERIFY(changes_answered(*m_delegate, 10'000));
            QCOMPARE(messages(), (QStringList{refusal.message, refusal.message}));
            QVERIFY(read_all(control("requests.log")).empty());
        }
    }

    // The installer too runs at its pinned path without a terminal; the tab says it waits, and a
    // refusal is said in words, while the installer's own failure keeps its own.
    void installerWaitsVisiblyAndSaysWhyItFailed() {
        const std::string package = paths::app_resources() + "/install-valmond.pkg";
        const std::string installer = paths::installer_tool();
        QVERIFY(unlocked());
        calls();
        tell("installer.hold", "");
        tell("installer.status", "1");
        tell("installer.err", "installer: the package is damaged\n");
        m_delegate->ctrlDaemonInstalled();
        QVERIFY(m_delegate->isPackageExecuting());
        QVERIFY(find<QLabel>("m_text_daemon_installation_info")
                    ->text()
                    .startsWith(QStringLiteral("Waiting for the installer")));
        fs::remove(control("installer.hold"));
        QVERIFY(wait_for([this] { return !m_delegate->isPackageExecuting(); }, 10'000));
        const QString arguments = QString::fromStdString(package + " -target /");
        QCOMPARE(calls(), (QStringList{pkexec_call(installer, "-pkg " + package + " -target /"),
                                       QStringLiteral("installer notty -pkg ") + arguments}));
        QCOMPARE(messages(), QStringList{QStringLiteral("installer: the package is damaged")});

        for (const refusal_case& refusal : kPkexecRefusals) {
            m_prompt.shown.clear();
            tell("pkexec.status", std::to_string(refusal.status));
            tell("pkexec.err", refusal.errors);
            m_delegate->ctrlDaemonInstalled();
            QVERIFY(wait_for([this] { return !m_delegate->isPackageExecuting(); }, 10'000));
            QCOMPARE(messages(), QStringList{refusal.message});
            QCOMPARE(m_prompt.shown.front().title,
                     QStringLiteral("The daemon could not be installed."));
        }
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    using namespace valmon::halvex::test;
    if (::geteuid() == 0) {
        const valmon::test_support::TempDir root{"orvpk"};
        ::setenv("VALMON_ROOT", root.path().c_str(), 1);
        if (!lay_fixture(root.path())) {
            return 1;
        }
        ::setenv(kFixtureReady, "1", 1);
        return run_unprivileged_with_terminal(argv);
    }
    return run_ui_test<polkitTest>(argc, argv);
}

#include "polkit_test.moc"
