// A password prompt that nobody answers, through the real window, relay and daemon. Root starts
// the simulated UPS and the daemon; the window runs unprivileged, in a session whose controlling
// terminal is a pseudo-terminal, as a user's window does. Stand-ins for pkcheck and pkexec record
// their calls and, while told to, keep the prompt open with a child of their own, as a pending
// prompt would; pkexec's, set-user-id root as pkexec is, then runs the build's relay as root.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "client/halvex/tests/ui/unprivileged_run.h"
#include "platform/paths/paths.h"
#include "platform/runloop/process_group.h"
#include "tests/e2e/orvane_harness.h"
#include "tests/support/files.h"

namespace valmon::e2e {

namespace {

namespace fs = std::filesystem;
using halvex::test::kUnprivilegedGroup;
using halvex::test::kUnprivilegedUser;

// Set for the unprivileged run once root has laid the fixture under VALMON_ROOT.
constexpr const char* kFixtureReady = "ORVANE_TEST_PROMPT_FIXTURE";

const QString kWaiting = QStringLiteral("Waiting for the administrator password.");
const QString kGivenUp =
    QStringLiteral("Given up before the administrator password was given: nothing was changed.");

std::string control(std::string_view name) {
    return paths::under_root("/ctl/") + std::string{name};
}

// pkcheck's stand-in records its call; while pkcheck.hold exists it writes its pid and that of a
// child it started, and waits. Then it answers yes, with the authorization it obtained.
std::string pkcheck_stand_in() {
    return "#!/bin/sh\nc=" + paths::under_root("/ctl") +
           "\necho \"pkcheck $*\" >> $c/calls.log\n"
           "if [ -e $c/pkcheck.hold ]; then\n"
           "  echo $$ > $c/pkcheck.pid\n  sleep 600 &\n  echo $! > $c/pkcheck.child\n"
           "  while [ -e $c/pkcheck.hold ]; do sleep 0.05; done\n  kill $!\nfi\n"
           "printf 'polkit\\\\56retains_authorization_after_challenge=true\\n"
           "polkit\\\\56temporary_authorization_id=tmpauthz1\\n'\n";
}

// Root's part: the root and the programs stay root's (the relay's pinned path must be); the
// control directory is the unprivileged user's. pkexec's stand-in may be run by that user's
// group alone.
bool lay_fixture(const std::string& root) {
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(root + "/ctl");
    if (::chown((root + "/ctl").c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) {
        return false;
    }
    test_support::write_file(paths::pkcheck_tool(), pkcheck_stand_in(), 0755);
    test_support::write_file(paths::dbus_send_tool(), "#!/bin/sh\nexit 0\n", 0755);
    struct statvfs volume {};
    if (::statvfs(root.c_str(), &volume) != 0 || (volume.f_flag & ST_NOSUID) != 0) {
        std::fputs("the temporary root cannot hold a set-user-id program\n", stderr);
        return false;
    }
    const std::string pkexec = paths::pkexec_tool();
    std::error_code error;
    fs::copy_file(PKEXEC_STANDIN_PATH, pkexec, error);
    return !error && ::chown(pkexec.c_str(), 0, kUnprivilegedGroup) == 0 &&
           ::chmod(pkexec.c_str(), S_ISUID | S_IRWXU | S_IRGRP | S_IXGRP) == 0;
}

std::optional<std::string> config() {
    return exchange(paths::user_socket(), "CONFIG\n\n", "CONFIG\n");
}

// The process whose pid a stand-in wrote has ended (a zombie has).
bool ended(std::string_view pid_file) {
    const std::vector<std::string> lines = test_support::read_lines(control(pid_file));
    if (lines.empty()) {
        return false;
    }
    const std::optional<runloop::ProcessStat> stat =
        runloop::read_process_stat(pid_t(std::stoi(lines.front())));
    return !stat || stat->state == 'Z';
}

}  // namespace

class OrvanePromptTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<OrvaneApp> m_app;

    static void hold(std::string_view tool) { std::ofstream{control(std::string{tool} + ".hold")}; }
    static void release(std::string_view tool) { fs::remove(control(std::string{tool} + ".hold")); }
    static qsizetype calls_of(std::string_view tool) {
        qsizetype count = 0;
        for (const std::string& line : test_support::read_lines(control("calls.log"))) {
            count += line.starts_with(std::string{tool} + " ") ? 1 : 0;
        }
        return count;
    }
    // The stand-in waits, its pid and its child's written.
    static bool holding(std::string_view tool) {
        return halvex::test::wait_for(
            [&] {
                return !test_support::read_lines(control(std::string{tool} + ".pid")).empty() &&
                       !test_support::read_lines(control(std::string{tool} + ".child")).empty();
            },
            kAppWaitMs);
    }
    QDialog* wait_sheet() const { return m_app->find<QDialog>("m_panel_password_wait"); }
    bool waiting_shown() const {
        return halvex::test::wait_for(
                   [this] { return wait_sheet() != nullptr && wait_sheet()->isVisible(); },
                   kAppWaitMs) &&
               m_app->text("m_text_password_wait") == kWaiting;
    }
    QStringList messages() const {
        QStringList shown;
        for (const auto& alert : m_app->prompt().shown) {
            shown.append(alert.message);
        }
        return shown;
    }
    // The user's change on the page: the force-reboot box, whose value the daemon holds.
    QCheckBox* reboot_box() const { return m_app->find<QCheckBox>("m_checkbox_force_ups_reboot"); }
    static std::string reboot_line(bool on) { return on ? "force_reboot=on" : "force_reboot=off"; }

    // The user changes the force-reboot box while pkexec's prompt stays open: true once the
    // window says that it waits, has still said nothing of the change well past the deadline,
    // and the daemon holds the value from before.
    bool change_waits_for_the_password(bool& before) {
        qputenv("ORVANE_AUTH_DEADLINE_MS", "1000");
        if (!open_unlocked_page()) {
            return false;
        }
        before = reboot_box()->isChecked();
        hold("pkexec");
        reboot_box()->click();
        return waiting_shown() && holding("pkexec") && calls_of("pkexec") == 1 &&
               !halvex::test::wait_for([this] { return !m_app->prompt().shown.empty(); }, 1500) &&
               m_app->delegate().isPrivilegedRequestPending() &&
               has_line(config(), reboot_line(before));
    }

    bool open_unlocked_page() {
        m_app = std::make_unique<OrvaneApp>();
        if (!m_app->open_config_page()) {
            return false;
        }
        // pkcheck answers on the event loop.
        m_app->find<QPushButton>("m_auth_view")->click();
        return halvex::test::wait_for([this] { return m_app->delegate().isKeyUnlocked(); },
                                      kAppWaitMs);
    }

private slots:
    void initTestCase() {
        if (std::getenv(kFixtureReady) == nullptr) {
            QSKIP("root lays the fixture and starts the unprivileged run");
        }
    }
    void cleanup() {
        release("pkcheck");
        release("pkexec");
        m_app.reset();
        fs::remove(control("calls.log"));
        qunsetenv("ORVANE_AUTH_DEADLINE_MS");
    }

    // The lock's prompt left open: the window says it waits, a click more asks nothing more, and
    // giving up ends pkcheck and what it started, leaving the lock closed without a word.
    void lockPromptLeftOpenIsToldAndCanBeGivenUp() {
        m_app = std::make_unique<OrvaneApp>();
        QVERIFY(m_app->open_config_page());
        auto* lock = m_app->find<QPushButton>("m_auth_view");
        hold("pkcheck");
        lock->click();
        QVERIFY(waiting_shown() && holding("pkcheck"));
        lock->click();
        QCOMPARE(calls_of("pkcheck"), 1);

        m_app->find<QPushButton>("m_button_cancel_password_wait")->click();
        QVERIFY(halvex::test::wait_for(
            [] { return ended("pkcheck.pid") && ended("pkcheck.child"); }, kAppWaitMs));
        QVERIFY(!wait_sheet()->isVisible());
        QVERIFY(!m_app->delegate().isKeyUnlocked());
        QVERIFY(m_app->prompt().shown.empty());

        // Once the ended pkcheck is gone, a click asks again, and the answer opens the lock.
        release("pkcheck");
        QVERIFY(halvex::test::wait_for(
            [&] {
                if (!m_app->delegate().isKeyUnlocked() && calls_of("pkcheck") < 2) {
                    lock->click();
                }
                return m_app->delegate().isKeyUnlocked();
            },
            kAppWaitMs));
    }

    // A change whose prompt is left open waits for it, with no deadline; giving up ends pkexec
    // and what it started before the relay ran, and says so: the daemon was never asked.
    void changeWaitingForThePasswordCanBeGivenUp() {
        bool before = false;
        QVERIFY(change_waits_for_the_password(before));
        m_app->find<QPushButton>("m_button_cancel_password_wait")->click();
        QVERIFY(halvex::test::wait_for([] { return ended("pkexec.pid") && ended("pkexec.child"); },
                                       kAppWaitMs));
        QVERIFY(m_app->changes_answered());
        QVERIFY(!wait_sheet()->isVisible());
        QCOMPARE(messages(), QStringList{kGivenUp});
        QCOMPARE(reboot_box()->isChecked(), before);
        QVERIFY(has_line(config(), reboot_line(before)));
        QVERIFY(m_app->find<QWidget>("m_view_config")->isEnabled());
    }

    // The password given long after the deadline: the change is made, the page shows it, and
    // nothing ever said it failed.
    void passwordGivenLateMakesTheChange() {
        bool before = false;
        QVERIFY(change_waits_for_the_password(before));
        release("pkexec");
        QVERIFY(m_app->changes_answered());
        QVERIFY(!wait_sheet()->isVisible());
        QCOMPARE(messages(), QStringList{});
        QCOMPARE(reboot_box()->isChecked(), !before);
        QCOMPARE(m_app->delegate().getIpcProtocol()->getConfig()->force_reboot, !before);
        QVERIFY(has_line(config(), reboot_line(!before)));
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    using namespace valmon::e2e;
    if (::geteuid() == 0) {
        const OrvaneRoot root{service::installed};
        SimulatedUps ups;
        Valmond daemon{VALMOND_PATH};
        if (!lay_fixture(root.path()) || !ups.start() || !start_connected_daemon(daemon)) {
            return 1;
        }
        ::setenv(kFixtureReady, "1", 1);
        return valmon::halvex::test::run_unprivileged_with_terminal(argv);
    }
    return run_orvane_test<OrvanePromptTest>(argc, argv);
}

#include "orvane_prompt_test.moc"
