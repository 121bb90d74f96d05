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
    script(paths::pkcheck_tool(), recorder("pkcheck") + answer("pkcheck") + "exit 0\n");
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
    "The authorization service is not available: the lock cannot open until it answers again. "
    "Any rights it still holds for this window end when the window quits or when they expire.");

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
    // alone, and when polkit does not take it back says what then holds: polkit keeps it for this
    // window's process, or cannot be reached at all, or had already let it expire.
    void lockGivesBackWhatItObtained_data() {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<int>("revokeStatus");
        QTest::addColumn<QString>("revokeErrors");
        QTest::addColumn<bool>("revoked");
        QTest::addColumn<QString>("told");
        const QString obtained = QString::fromStdString(kObtained);
        QTest::newRow("obtained") << obtained << 0 << QString{} << true << QString{};
        QTest::newRow("obtained, no login session")
            << obtained << 1
            << QStringLiteral(
                   "Error org.freedesktop.PolicyKit1.Error.Failed: Cannot determine "
                   "session the caller is in\n")
            << true << kKeptByWindow;
        QTest::newRow("obtained, authority gone")
            << obtained << 1
            << QStringLiteral(
                   "Error org.freedesktop.DBus.Error.ServiceUnknown: The name "
                   "org.freedesktop.PolicyKit1 was not provided by any .service files\n")
            << true << kKeptUnanswered;
        QTest::newRow("obtained, authority fails to start")
            << obtained << 1
            << QStringLiteral(
                   "Error org.freedesktop.DBus.Error.Spawn.ChildExited: Process "
                   "org.freedesktop.PolicyKit1 exited with status 1\n")
            << true << kKeptUnanswered;
        QTest::newRow("obtained, authority stuck")
            << obtained << 1
            << QStringLiteral(
                   "Error org.freedesktop.DBus.Error.NoReply: Did not receive a reply.\n")
            << true << kKeptUnanswered;
        QTest::newRow("obtained, no bus")
            << obtained << 1
            << QStringLiteral(
                   "Failed to open connection to \"system\" message bus: Failed to "
                   "connect to socket /run/dbus/system_bus_socket: No such file or "
                   "directory\n")
            << true << kKeptUnanswered;
        QTest::newRow("obtained, expired meanwhile")
            << obtained << 1
            << QStringLiteral(
                   "Error org.freedesktop.PolicyKit1.Error.Failed: No such "
                   "authorization with id `tmpauthz7'\n")
            << true << QString{};
        QTest::newRow("already there: another's")
            << QStringLiteral("polkit\\56temporary_authorization_id=tmpauthz3\n") << 0 << QString{}
            << false << QString{};
        QTest::newRow("nothing kept") << QString{} << 0 << QString{} << false << QString{};
    }
    void lockGivesBackWhatItObtained() {
        QFETCH(QString, printed);
        QFETCH(int, revokeStatus);
        QFETCH(QString, revokeErrors);
        QFETCH(bool, revoked);
        QFETCH(QString, told);
        tell("pkcheck.out", printed.toStdString());
        tell("dbus-send.status", std::to_string(revokeStatus));
        tell("dbus-send.err", revokeErrors.toStdString());
        QVERIFY(unlocked());
        const std::optional<auth::unix_process> self = auth::current_process();
        QVERIFY(self);
        QCOMPARE(calls(), QStringList{QStringLiteral("pkcheck notty --action-id "
                                                     "com.qorvix.orvane.valpipe --process %1,%2,%3 "
                                                     "--allow-user-interaction")
                                          .arg(self->pid)
                                          .arg(self->start_time)
                                          .arg(self->uid)});

        m_delegate->lockKey();
        QVERIFY(!m_delegate->isKeyUnlocked());
        QVERIFY(wait_for([this] { return !m_delegate->isGivingBackLock(); }, 10'000));
        const QStringList expected =
            revoked ? QStringList{QStringLiteral(
                          "dbus-send notty --system --print-reply --reply-timeout=10000 "
                          "--dest=org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority "
                          "org.freedesktop.PolicyKit1.Authority.RevokeTemporaryAuthorizationById "
                          "string:tmpauthz7")}
                    : QStringList{};
        QCOMPARE(calls(), expected);
        QCOMPARE(messages(), told.isEmpty() ? QStringList{} : QStringList{told});
        if (!told.isEmpty()) {
            QCOMPARE(m_prompt.shown.front().title,
                     QStringLiteral("The administrator rights could not be given back."));
        }
    }

    void refusedLockSaysWhy() {
        const struct {
            int status;
            QString message;
        } refusals[] = {{1, kNotAllowed}, {2, kNoAgent}, {3, kCancelled}, {127, kNoAuthority}};
        for (const auto& refusal : refusals) {
            m_prompt.shown.clear();
            tell("pkcheck.status", std::to_string(refusal.status));
            m_delegate->unlockKey();
            QVERIFY(wait_for([this] { return !m_prompt.shown.empty(); }, 10'000));
            QVERIFY(!m_delegate->isKeyUnlocked());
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
