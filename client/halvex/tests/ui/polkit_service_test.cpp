// The lock against the real polkit service: root starts a private system bus and polkitd in a
// mount namespace of its own, with no action installed, and the window runs unprivileged against
// them through polkit's own tools.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/tests/ui/unprivileged_run.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "platform/paths/paths.h"
#include "tests/support/temp_dir.h"

namespace valmon::halvex::test {

namespace {

namespace fs = std::filesystem;

// Root's run sets this once polkitd holds its bus name; initTestCase skips the tests without it.
constexpr const char* kServiceReady = "ORVANE_TEST_POLKIT_SERVICE";
constexpr const char* kPolkitd = "/usr/lib/polkit-1/polkitd";

// A missing or unreadable file gives an empty string, which logged treats as not yet written.
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The system bus's configuration, listening on `socket` alone.
std::string bus_config(const std::string& socket) {
    std::string config = read_all("/usr/share/dbus-1/system.conf");
    // The text from the first <listen> up to, not including, </listen> is replaced, so the element
    // keeps its closing tag and holds only the private socket's address.
    const std::size_t from = config.find("<listen>");
    const std::size_t to = config.find("</listen>");
    config.replace(from, to - from, "<listen>unix:path=" + socket);
    // Its policies come from the system's own directory, named relative to the file.
    const std::string relative = "<includedir>system.d<";
    if (const std::size_t at = config.find(relative); at != std::string::npos) {
        config.replace(at, relative.size(), "<includedir>/usr/share/dbus-1/system.d<");
    }
    // The 10 is the length of "</pidfile>", so the whole element is erased, closing tag included.
    if (const std::size_t at = config.find("<pidfile>"); at != std::string::npos) {
        config.erase(at, config.find("</pidfile>") - at + 10);
    }
    return config;
}

// The child sends its output and errors into `log`, truncated first, and runs the first argument
// as a path with no PATH lookup, exiting 127 if that fails; the parent returns the pid without
// waiting.
pid_t spawn(const std::vector<std::string>& command, const std::string& log) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // execv takes non-const pointers; the strings of `command` stay alive until the exec.
        std::vector<char*> arguments;
        for (const std::string& argument : command) {
            arguments.push_back(const_cast<char*>(argument.c_str()));
        }
        arguments.push_back(nullptr);
        ::execv(arguments.front(), arguments.data());
        ::_exit(127);
    }
    return child;
}

// Waits, with a generous bound, until `log` holds `line`.
bool logged(const std::string& log, std::string_view line) {
    // The whole log is reread every 20 ms, for up to 30 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_all(log).find(line) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

class polkitServiceTest : public QObject {
    Q_OBJECT

private:
    recordingPrompt m_prompt;
    std::unique_ptr<halvexAppDelegate> m_delegate;

private slots:
    void initTestCase() {
        if (std::getenv(kServiceReady) == nullptr) {
            QSKIP("root starts polkit's service and the unprivileged run");
        }
    }
    void init() {
        // The prompt's record is emptied before the new delegate is made with it, so each test
        // sees only its own alerts.
        m_prompt = recordingPrompt{};
        m_delegate = std::make_unique<halvexAppDelegate>(m_prompt);
    }
    void cleanup() { m_delegate.reset(); }

    // polkit answers that it does not know the window's action: the installation is incomplete,
    // while the service itself is there.
    void missingActionIsToldAsIncompleteInstallation() {
        // The unlock answers later, so the test waits up to 30 s for the alert.
        m_delegate->unlockKey();
        QVERIFY(wait_for([this] { return !m_prompt.shown.empty(); }, 30'000));
        QVERIFY(!m_delegate->isKeyUnlocked());
        QCOMPARE(m_prompt.shown.size(), std::size_t{1});
        QCOMPARE(m_prompt.shown.front().title, QStringLiteral("The lock could not be opened."));
        QCOMPARE(m_prompt.shown.front().message,
                 QStringLiteral("The administrator rights could not be asked for: the "
                                "installation is incomplete (the application's authorization "
                                "action is missing)."));
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    using namespace valmon::halvex::test;
    // Unprivileged, the process only runs the tests; as root it starts the bus and polkitd and
    // then the unprivileged run.
    if (::geteuid() != 0) {
        return run_ui_test<polkitServiceTest>(argc, argv);
    }
    // Missing programs print SKIP and return 0, so the run does not fail.
    if (::access(kPolkitd, X_OK) != 0 || ::access("/usr/bin/dbus-daemon", X_OK) != 0) {
        std::printf("SKIP: polkit's service or the bus is not installed\n");
        return 0;
    }
    const valmon::test_support::TempDir root{"orvpks"};
    const std::string dir = root.path();
    // 0755, so the unprivileged run can reach what lies under the directory.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    ::setenv("VALMON_ROOT", dir.c_str(), 1);
    // actions and rules stay empty and are bind-mounted over polkit's own directories, so polkitd
    // knows no action at all.
    for (const char* sub : {"/actions", "/rules", "/usr/bin"}) {
        fs::create_directories(dir + sub);
    }
    // polkit's own tools, at the paths the window takes them from.
    fs::create_symlink("/usr/bin/pkcheck", valmon::paths::pkcheck_tool());
    fs::create_symlink("/usr/bin/dbus-send", valmon::paths::dbus_send_tool());
    const std::string socket = dir + "/system_bus_socket";
    std::ofstream{dir + "/system.conf"} << bus_config(socket);
    // --nofork keeps the daemon as this child, so it can be killed and waited for; --print-address
    // writes the bus's address into bus.log, the sign logged waits for.
    const pid_t bus = spawn({"/usr/bin/dbus-daemon", "--config-file=" + dir + "/system.conf",
                             "--nofork", "--nopidfile", "--print-address"},
                            dir + "/bus.log");
    if (!logged(dir + "/bus.log", "unix:path=")) {
        return 1;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
    // No action installed, no rule of ours.
    const pid_t polkitd = spawn(
        {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
         "mount --bind \"$0/actions\" /usr/share/polkit-1/actions && mount --bind \"$0/rules\" "
         "/etc/polkit-1/rules.d && exec " +
             std::string{kPolkitd},
         dir},
        dir + "/polkitd.log");
    int status = 1;
    // polkitd logs this line once it owns its name on the private bus; if it never does, its log
    // goes to stderr and the status stays 1.
    if (logged(dir + "/polkitd.log", "Acquired the name org.freedesktop.PolicyKit1")) {
        ::setenv(kServiceReady, "1", 1);
        status = run_unprivileged_with_terminal(argv);
    } else {
        std::fputs(read_all(dir + "/polkitd.log").c_str(), stderr);
    }
    // polkitd is stopped before the bus it uses, and each is waited for before the temporary
    // directory is removed.
    for (const pid_t child : {polkitd, bus}) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    return status;
}

#include "polkit_service_test.moc"
