// Installing, upgrading and uninstalling the daemon from the window: our installer on the
// packages build-package makes from this build, into a temporary root, with the simulated UPS.
// The application runs as root here, so it runs the installer directly.
#include <signal.h>
#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "client/halvex/tests/runtime/child_processes.h"
#include "platform/paths/paths.h"
#include "platform/runloop/process.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/orvane_harness.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace valmon::e2e {

namespace {

namespace fs = std::filesystem;

bool run_ok(const std::vector<std::string>& argv) {
    const auto status = runloop::run_process(argv);
    return status && runloop::exited_ok(*status);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the window is quit while an installation runs: the installer's last step before the
// system is touched, and its last. The installer's own tests cut it short at every step, also
// as a window killed by a signal would (its output no longer read).
enum class quit_point { before_replacing, last };

// The installer is held at one of its steps while the window is quit (see the installer's
// VALMON_INSTALLER_HOLD_AT); gone with the scope.
class HeldInstaller {
public:
    HeldInstaller(int step, std::string file) : m_file{std::move(file)} {
        ::setenv("VALMON_INSTALLER_HOLD_AT", std::to_string(step).c_str(), 1);
        ::setenv("VALMON_INSTALLER_HOLD_FILE", m_file.c_str(), 1);
    }
    ~HeldInstaller() {
        ::unsetenv("VALMON_INSTALLER_HOLD_AT");
        ::unsetenv("VALMON_INSTALLER_HOLD_FILE");
    }
    HeldInstaller(const HeldInstaller&) = delete;
    HeldInstaller& operator=(const HeldInstaller&) = delete;

    // The installer's working process, once it holds.
    pid_t wait_held() const {
        pid_t pid = 0;
        (void)QTest::qWaitFor(
            [&] {
                std::ifstream in(m_file);
                return static_cast<bool>(in >> pid);
            },
            kAppWaitMs);
        return pid;
    }
    void release() const { fs::remove(m_file); }

private:
    std::string m_file;
};

}  // namespace

class OrvaneInstallTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedSystem> m_system;
    std::unique_ptr<OrvaneApp> m_app;
    std::size_t m_alerts_at_launch{0};  // the launch's own warning, once per user

    std::string resources() const { return m_system->root.file("/usr/lib/orvane"); }
    std::vector<pid_t> service_daemons() const {
        return pids_running(m_system->root.file("/usr/sbin/valmond"));
    }
    QPushButton* install_button() const {
        return m_app->find<QPushButton>("m_button_daemon_installed");
    }

    // The application in alone mode on the UPS, the lock open, the installer in its place and
    // the packages in the resources (made by `make_packages`).
    bool launch_alone(const std::function<bool()>& make_packages) {
        m_system = std::make_unique<SimulatedSystem>(service::not_installed);
        const fs::path installer = m_system->root.file("/usr/libexec/orvane/installer");
        fs::create_directories(installer.parent_path());
        fs::create_symlink(INSTALLER_PATH, installer);
        if (!make_packages() || !m_system->start(false)) {
            return false;
        }
        m_app = std::make_unique<OrvaneApp>();
        m_app->launch();
        m_alerts_at_launch = m_app->prompt().shown.size();
        m_app->delegate().unlockKey();
        return m_app->delegate().isKeyUnlocked() && alone_and_serving();
    }
    // The service installed from the packages and running, the window connected to it.
    bool launch_installed() {
        if (!launch_alone([&] { return build_packages(); })) {
            return false;
        }
        m_app.reset();
        if (!run_ok(
                {INSTALLER_PATH, "-pkg", resources() + "/install-valmond.pkg", "-target", "/"})) {
            return false;
        }
        m_app = std::make_unique<OrvaneApp>();
        m_app->launch();
        m_alerts_at_launch = m_app->prompt().shown.size();
        m_app->delegate().unlockKey();
        return m_app->delegate().isKeyUnlocked() && serving_from_the_service() &&
               service_daemons().size() == 1;
    }
    // The install package's payload, unpacked beside the root; empty on failure.
    std::string unpack_payload() const {
        const std::string dir = m_system->root.file("/unpacked");
        fs::create_directories(dir);
        return run_ok({"/bin/tar", "-C", dir, "-xzf", resources() + "/install-valmond.pkg"})
                   ? dir + "/payload"
                   : std::string{};
    }
    // The installer's steps on that payload are: unpacked, each entry staged, all staged,
    // committed, in place.
    static int installation_step(const std::string& payload, quit_point point) {
        int entries = 0;
        for ([[maybe_unused]] const auto& item : fs::recursive_directory_iterator(payload)) {
            ++entries;
        }
        return point == quit_point::before_replacing ? entries + 2 : entries + 4;
    }
    bool build_packages() const {
        const char* build = std::getenv("VALMON_BUILD_DIR");
        return build != nullptr && run_ok({BUILD_PACKAGE_PATH, build, resources()});
    }
    bool alone_and_serving() const {
        return QTest::qWaitFor(
            [&] {
                return m_app->delegate().isAloneMode() &&
                       m_app->delegate().isCommunicationReady() &&
                       m_app->text("m_text_power_condition") == QLatin1String("Normal Voltage");
            },
            kAppWaitMs);
    }
    std::size_t new_alerts() const { return m_app->prompt().shown.size() - m_alerts_at_launch; }
    bool installer_ended() const {
        return QTest::qWaitFor([&] { return !m_app->delegate().isPackageExecuting(); }, kAppWaitMs);
    }
    // Connected to the service through the relay on the user socket, and running.
    bool serving_from_the_service() const {
        return QTest::qWaitFor(
            [&] {
                return !m_app->delegate().isAloneMode() && m_app->running() &&
                       halvex::test::children_named("valpipe") == 1 &&
                       halvex::test::children_named("valmonuser") == 0;
            },
            kAppWaitMs);
    }

private slots:
    void cleanup() {
        m_app.reset();
        if (m_system) {
            // A service daemon the packages started and a failed check left running.
            for (const pid_t pid : service_daemons()) {
                ::kill(pid, SIGKILL);
            }
        }
        m_system.reset();
    }

    void installUpgradeAndUninstallHandOverTheUps() {
        QVERIFY(launch_alone([&] { return build_packages(); }));
        QCOMPARE(m_app->state(), QStringLiteral("Not Installed"));
        auto* tabs = m_app->find<QTabWidget>("m_tabview_option");
        QVERIFY(!tabs->isTabVisible(1));

        install_button()->click();
        // Nothing is taken as installed before the installer has ended.
        QVERIFY(m_app->delegate().isPackageExecuting());
        QVERIFY(!m_app->delegate().isServiceInstalled());
        QVERIFY(!install_button()->isEnabled());
        QVERIFY(installer_ended());
        QCOMPARE(new_alerts(), std::size_t{0});
        QVERIFY(m_app->delegate().isServiceInstalled());
        QVERIFY(fs::exists(m_system->root.file("/etc/systemd/system/com.qorvix.valmond.service")));
        QVERIFY(serving_from_the_service());
        QCOMPARE(service_daemons().size(), std::size_t{1});
        QCOMPARE(install_button()->text(), QStringLiteral("Uninstall"));
        QVERIFY(install_button()->isEnabled());
        QVERIFY(tabs->isTabVisible(1));

        // Over the running service: the daemon is replaced and found again; the application
        // never took the service as gone.
        const pid_t old_daemon = service_daemons().front();
        const qsizetype before = m_app->requests().size();
        m_app->delegate().ctrlDaemonUpgrade();
        QVERIFY(m_app->delegate().isPackageExecuting());
        QVERIFY(m_app->delegate().isServiceInstalled());
        QVERIFY(installer_ended());
        QCOMPARE(new_alerts(), std::size_t{0});
        QVERIFY(m_app->delegate().isServiceInstalled());
        QVERIFY(QTest::qWaitFor(
            [&] { return m_app->requests(before).contains(kVersionRequest) && m_app->running(); },
            kAppWaitMs));
        QVERIFY(serving_from_the_service());
        const std::vector<pid_t> upgraded = service_daemons();
        QCOMPARE(upgraded.size(), std::size_t{1});
        QVERIFY(upgraded.front() != old_daemon);

        // The administrator's files, which the uninstall must keep.
        const std::vector<std::string> kept{paths::config_file(), paths::watt_history_file(2026),
                                            paths::hook_script()};
        for (const std::string& file : kept) {
            if (!fs::exists(file)) {
                test_support::write_file(file, "kept\n");
            }
        }
        install_button()->click();
        QVERIFY(m_app->delegate().isServiceInstalled());
        QVERIFY(installer_ended());
        QCOMPARE(new_alerts(), std::size_t{0});
        QVERIFY(!m_app->delegate().isServiceInstalled());
        QVERIFY(service_daemons().empty());
        QVERIFY(!fs::exists(m_system->root.file("/usr/sbin/valmond")));
        for (const std::string& file : kept) {
            QVERIFY2(fs::exists(file), file.c_str());
        }
        QVERIFY(alone_and_serving());
        QCOMPARE(halvex::test::children_named("valmonuser"), 1);
        QCOMPARE(m_app->state(), QStringLiteral("Not Installed"));
        QCOMPARE(install_button()->text(), QStringLiteral("Install"));
    }

    // The copy ends on its own (killed, crashed); the window waits for a service, and one comes
    // while it is open: through the window's own button, or installed by the administrator.
    void aServiceInstalledAfterTheCopyEndedTakesOverTheWindow_data() {
        QTest::addColumn<bool>("from_the_window");
        QTest::newRow("install button") << true;
        QTest::newRow("installed outside the window") << false;
    }
    void aServiceInstalledAfterTheCopyEndedTakesOverTheWindow() {
        QFETCH(bool, from_the_window);
        QVERIFY(launch_alone([&] { return build_packages(); }));
        const std::vector<pid_t> copies = halvex::test::child_pids_named("valmonuser");
        QCOMPARE(copies.size(), std::size_t{1});
        QCOMPARE(::kill(copies.front(), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_app->delegate().isDirectoryMonitorOpen(); },
                                kAppWaitMs));
        QVERIFY(!m_app->delegate().isCommunicationReady());

        if (from_the_window) {
            install_button()->click();
            QVERIFY(installer_ended());
        } else {
            QVERIFY(run_ok(
                {INSTALLER_PATH, "-pkg", resources() + "/install-valmond.pkg", "-target", "/"}));
        }
        QCOMPARE(new_alerts(), std::size_t{0});
        QVERIFY(serving_from_the_service());
        QCOMPARE(service_daemons().size(), std::size_t{1});
        QVERIFY(m_app->delegate().isServiceInstalled());
        QCOMPARE(m_app->state(), QStringLiteral("Running"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_app->text("m_text_power_condition") == QLatin1String("Normal Voltage");
            },
            kAppWaitMs));
        QCOMPARE(install_button()->text(), QStringLiteral("Uninstall"));
        QVERIFY(m_app->find<QTabWidget>("m_tabview_option")->isTabVisible(1));
        QVERIFY(m_app->find<QAction>("m_energy_item")->isVisible());
    }

    // Quitting the window (its Quit item, or closing it) while the installer runs, during an
    // install and an upgrade: the installer, in a session of its own, is not ended with the
    // window; the new system is there whole, nothing is left lying, and the window started again
    // shows the service installed.
    void quittingTheWindowDuringAnInstallationLeavesTheSystemWhole_data() {
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<bool>("by_menu");
        QTest::addColumn<int>("point");
        const struct {
            const char* name;
            quit_point point;
        } points[] = {{"last step before replacing", quit_point::before_replacing},
                      {"last step", quit_point::last}};
        for (const bool upgrade : {false, true}) {
            for (const bool by_menu : {true, false}) {
                for (const auto& p : points) {
                    QTest::addRow("%s, %s, %s", upgrade ? "upgrade" : "install",
                                  by_menu ? "Quit item" : "window closed", p.name)
                        << upgrade << by_menu << static_cast<int>(p.point);
                }
            }
        }
    }
    void quittingTheWindowDuringAnInstallationLeavesTheSystemWhole() {
        QFETCH(bool, upgrade);
        QFETCH(bool, by_menu);
        QFETCH(int, point);
        // Whatever the installer puts into TMPDIR is seen here.
        const test_support::TempDir tmp{"orv-tmpdir"};
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        const auto restore_tmpdir = qScopeGuard([] { ::unsetenv("TMPDIR"); });
        QVERIFY(upgrade ? launch_installed() : launch_alone([&] { return build_packages(); }));
        const std::vector<pid_t> old_daemons = service_daemons();
        const std::string payload = unpack_payload();
        QVERIFY(!payload.empty());
        // The administrator's files, which no installation touches.
        const std::string notes = m_system->root.file("/etc/valmond/notes");
        test_support::write_file(notes, "the administrator's\n");
        test_support::write_file(paths::hook_script(), "#!/bin/sh\necho hook\n", 0755);
        const std::string hook = read_text(paths::hook_script());

        const HeldInstaller held{installation_step(payload, static_cast<quit_point>(point)),
                                 m_system->root.file("/held")};
        if (upgrade) {
            m_app->delegate().ctrlDaemonUpgrade();
        } else {
            install_button()->click();
        }
        const pid_t installer = held.wait_held();
        QVERIFY(installer > 0);
        if (by_menu) {
            m_app->find<QAction>("m_quit_item")->trigger();
        } else {
            m_app->close_window();
        }
        m_app.reset();
        held.release();
        QVERIFY(QTest::qWaitFor([&] { return ::kill(installer, 0) != 0; }, kAppWaitMs));

        for (const char* file : {"/usr/sbin/valmond", "/usr/libexec/valmond/pmset",
                                 "/etc/systemd/system/com.qorvix.valmond.service"}) {
            QVERIFY2(read_text(m_system->root.file(file)) == read_text(payload + file), file);
        }
        QCOMPARE(read_text(notes), std::string{"the administrator's\n"});
        QCOMPARE(read_text(paths::hook_script()), hook);
        for (const char* dir : {"/usr/sbin", "/usr/libexec/valmond", "/etc/systemd/system"}) {
            for (const auto& item : fs::directory_iterator(m_system->root.file(dir))) {
                QVERIFY2(item.path().filename().string().front() != '.', item.path().c_str());
            }
        }
        QVERIFY(fs::is_empty(m_system->root.file("/var/lib/orvane")));
        QVERIFY(fs::is_empty(tmp.path()));
        QVERIFY(QTest::qWaitFor([&] { return service_daemons().size() == 1; }, kAppWaitMs));
        if (upgrade) {
            QVERIFY(service_daemons() != old_daemons);  // the new daemon was started
        }

        // Started again, the window finds the service the installation left.
        m_app = std::make_unique<OrvaneApp>();
        m_app->launch();
        QVERIFY(serving_from_the_service());
        QVERIFY(m_app->delegate().isServiceInstalled());
        QCOMPARE(install_button()->text(), QStringLiteral("Uninstall"));
    }

    void failedInstallLeavesTheApplicationInAloneMode() {
        // A package whose postinstall script fails, as a service that will not start does.
        const auto failing_package = [&] {
            const std::string dir = m_system->root.file("/pkg");
            test_support::write_file(dir + "/scripts/postinstall",
                                     "#!/bin/sh\necho 'the service did not start' >&2\nexit 1\n",
                                     0755);
            fs::create_directories(dir + "/payload");
            const std::string package = resources() + "/install-valmond.pkg";
            return run_ok({"/bin/tar", "-C", dir, "--owner=0", "--group=0", "-czf", package,
                           "payload", "scripts"}) &&
                   ::chmod(package.c_str(), 0644) == 0;
        };
        QVERIFY(launch_alone(failing_package));

        install_button()->click();
        QVERIFY(!m_app->delegate().isAloneMode());  // the copy let go of the UPS
        QVERIFY(installer_ended());
        QCOMPARE(new_alerts(), std::size_t{1});
        QCOMPARE(m_app->prompt().shown.back().title,
                 QStringLiteral("The daemon could not be installed."));
        QCOMPARE(m_app->prompt().shown.back().message,
                 QStringLiteral("installer: the postinstall script failed with status 1"));
        QVERIFY(!m_app->delegate().isServiceInstalled());
        QVERIFY(alone_and_serving());
        QCOMPARE(halvex::test::children_named("valmonuser"), 1);
        QCOMPARE(install_button()->text(), QStringLiteral("Install"));
        QVERIFY(install_button()->isEnabled());
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneInstallTest>(argc, argv);
}

#include "orvane_install_test.moc"
