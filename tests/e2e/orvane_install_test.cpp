// Installing, upgrading and uninstalling the daemon from the window.
#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>

#include "platform/paths/paths.h"
#include "tests/e2e/orvane_install_scenario.h"
#include "tests/support/files.h"

namespace valmon::e2e {

namespace {
namespace fs = std::filesystem;
}  // namespace

// Qt Test calls cleanup after every test function and data row, so each scenario begins with no
// window, no leftover service daemon and no root from the one before.
class OrvaneInstallTest : public QObject, private InstallScenario {
    Q_OBJECT

private slots:
    void cleanup() { end_scenario(); }

    // One sequence whose steps build on each other: install from alone mode, upgrade over the
    // running service, then uninstall back to alone mode.
    void installUpgradeAndUninstallHandOverTheUps() {
        QVERIFY(launch_alone([&] { return build_packages(); }));
        QCOMPARE(m_app->state(), QStringLiteral("Not Installed"));
        auto* tabs = m_app->find<QTabWidget>("m_tabview_option");
        // Tab 1 stays hidden until a service is installed; the checks after install and takeover
        // expect it shown.
        QVERIFY(!tabs->isTabVisible(1));

        install_button()->click();
        // Nothing is taken as installed before the installer has ended.
        QVERIFY(m_app->delegate().isPackageExecuting());
        QVERIFY(!m_app->delegate().isServiceInstalled());
        QVERIFY(!install_button()->isEnabled());
        // installer_ended waits up to kAppWaitMs for the package run to finish.
        QVERIFY(installer_ended());
        // Alerts are counted from those shown at launch, so the launch's own warning is not
        // counted.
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
        // Requests written so far are skipped later, so the version request must be one written
        // after the upgrade began.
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
        // A different pid proves the daemon was replaced, not merely still running.
        QVERIFY(upgraded.front() != old_daemon);

        // The administrator's files, which the uninstall must keep.
        const std::vector<std::string> kept{paths::config_file(), paths::watt_history_file(2026),
                                            paths::hook_script()};
        // Only missing files are written, so any content already there stays as it was.
        for (const std::string& file : kept) {
            if (!fs::exists(file)) {
                test_support::write_file(file, "kept\n");
            }
        }
        // The same button now uninstalls, as its "Uninstall" text shows.
        install_button()->click();
        // Still installed until the uninstaller has ended.
        QVERIFY(m_app->delegate().isServiceInstalled());
        QVERIFY(installer_ended());
        QCOMPARE(new_alerts(), std::size_t{0});
        QVERIFY(!m_app->delegate().isServiceInstalled());
        QVERIFY(service_daemons().empty());
        QVERIFY(!fs::exists(m_system->root.file("/usr/sbin/valmond")));
        for (const std::string& file : kept) {
            QVERIFY2(fs::exists(file), file.c_str());
        }
        // After uninstall the window is back in alone mode with exactly one valmonuser copy
        // serving the UPS.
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
        // Exactly one copy must exist before it is killed, so the pid taken is the copy's.
        const std::vector<pid_t> copies = halvex::test::child_pids_named("valmonuser");
        QCOMPARE(copies.size(), std::size_t{1});
        // SIGKILL gives the copy no chance to end cleanly; kill returning 0 means the signal was
        // sent.
        QCOMPARE(::kill(copies.front(), SIGKILL), 0);
        // The test waits for the directory monitor, the state in which the window watches for a
        // service to come.
        QVERIFY(QTest::qWaitFor([&] { return m_app->delegate().isDirectoryMonitorOpen(); },
                                kAppWaitMs));
        QVERIFY(!m_app->delegate().isCommunicationReady());

        if (from_the_window) {
            install_button()->click();
            QVERIFY(installer_ended());
        } else {
            // The installer run directly by the test, with the arguments launch_installed also
            // uses.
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
        // The energy menu item becomes visible once the window is on the service.
        QVERIFY(m_app->find<QAction>("m_energy_item")->isVisible());
    }

    void failedInstallLeavesTheApplicationInAloneMode_data() {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("postinstall script fails") << false;
        // With no writer, opening it for reading would wait for good.
        QTest::newRow("package is a FIFO") << true;
    }

    void failedInstallLeavesTheApplicationInAloneMode() {
        QFETCH(bool, fifo);
        // A lambda because resources() needs m_system, which launch_alone creates before calling
        // make_packages.
        const auto package = [&] { return resources() + "/install-valmond.pkg"; };
        // A package whose postinstall script fails, as a service that will not start does, or
        // none that can be read.
        const auto failing_package = [&] {
            if (fifo) {
                // mkfifo returns 0 on success; the package path is then a FIFO that has no writer.
                return ::mkfifo(package().c_str(), 0644) == 0;
            }
            const std::string dir = m_system->root.file("/pkg");
            // The script reports on stderr and exits 1, which the expected alert message quotes as
            // status 1.
            test_support::write_file(dir + "/scripts/postinstall",
                                     "#!/bin/sh\necho 'the service did not start' >&2\nexit 1\n",
                                     0755);
            fs::create_directories(dir + "/payload");
            // Entries archived as owner and group 0; chmod fixes the mode whatever the umask left.
            return run_ok({"/bin/tar", "-C", dir, "--owner=0", "--group=0", "-czf", package(),
                           "payload", "scripts"}) &&
                   ::chmod(package().c_str(), 0644) == 0;
        };
        QVERIFY(launch_alone(failing_package));

        install_button()->click();
        // Checked right after the click: the copy has given up the UPS before the installer ends.
        QVERIFY(!m_app->delegate().isAloneMode());  // the copy let go of the UPS
        QVERIFY(installer_ended());
        // Exactly one alert, the failure, beyond those at launch.
        QCOMPARE(new_alerts(), std::size_t{1});
        QCOMPARE(m_app->prompt().shown.back().title,
                 QStringLiteral("The daemon could not be installed."));
        // The FIFO row's message names the package path; the other names the failed postinstall
        // script.
        QCOMPARE(m_app->prompt().shown.back().message,
                 fifo ? QString::fromStdString("installer: the package " + package() +
                                               " is not a regular file")
                      : QStringLiteral("installer: the postinstall script failed with status 1, "
                                       "also when run again: the new system is in place, but "
                                       "its service is not running"));
        // A failed install leaves the window as it was: not installed, alone mode, one copy,
        // Install enabled.
        QVERIFY(!m_app->delegate().isServiceInstalled());
        QVERIFY(alone_and_serving());
        QCOMPARE(halvex::test::children_named("valmonuser"), 1);
        QCOMPARE(install_button()->text(), QStringLiteral("Install"));
        QVERIFY(install_button()->isEnabled());
    }

    // The new system is in place, but its postinstall script fails: the window takes it as
    // installed, says that its service is not running, and finds the service once it runs.
    void anInstalledServiceThatDoesNotStartIsSaidSoAndWatchedFor() {
        // Filled inside the lambda during launch_alone and used again when the real script is run.
        std::string unpacked;
        const auto package_whose_service_fails = [&] {
            if (!build_packages()) {
                return false;
            }
            unpacked = unpack_payload();
            // The directory holding payload and scripts, the parent of the payload directory.
            const std::string dir = fs::path(unpacked).parent_path();
            // The real postinstall is moved aside to be run by hand later, after the failing one.
            fs::rename(dir + "/scripts/postinstall", dir + "/postinstall");
            test_support::write_file(dir + "/scripts/postinstall", "#!/bin/sh\nexit 1\n", 0755);
            const std::string package = resources() + "/install-valmond.pkg";
            // Repacked as the failing package is, with entries owned by 0 and mode 0644.
            return run_ok({"/bin/tar", "-C", dir, "--owner=0", "--group=0", "-czf", package,
                           "payload", "scripts"}) &&
                   ::chmod(package.c_str(), 0644) == 0;
        };
        QVERIFY(launch_alone(package_whose_service_fails));

        install_button()->click();
        QVERIFY(installer_ended());
        QCOMPARE(new_alerts(), std::size_t{1});
        QCOMPARE(m_app->prompt().shown.back().title,
                 QStringLiteral("The daemon was installed, but its service is not running."));
        QCOMPARE(m_app->prompt().shown.back().message,
                 QStringLiteral("installer: the postinstall script failed with status 1, also "
                                "when run again: the new system is in place, but its service is "
                                "not running"));
        // Installed though its service is not running: the window has left alone mode, no copy
        // runs and no service daemon either.
        QVERIFY(m_app->delegate().isServiceInstalled());
        QVERIFY(!m_app->delegate().isAloneMode());
        QCOMPARE(halvex::test::children_named("valmonuser"), 0);
        QVERIFY(service_daemons().empty());
        QCOMPARE(install_button()->text(), QStringLiteral("Uninstall"));

        // Started as the package's own script starts it.
        const std::string dir = fs::path(unpacked).parent_path();
        // The real script gets the package and target "/" as arguments; once it has run, the
        // window must find the service.
        QVERIFY(run_ok({dir + "/postinstall", resources() + "/install-valmond.pkg", "/"}));
        QVERIFY(serving_from_the_service());
        QCOMPARE(service_daemons().size(), std::size_t{1});
    }

    // An upgrade whose commit cannot be recorded, after the preinstall script stopped the
    // service: the old system stays whole, its service runs again, and the window is back on it.
    void anUpgradeThatFailsPastThePointOfNoReturnLeavesTheOldServiceRunning() {
        QVERIFY(launch_installed());
        const std::vector<pid_t> old_daemons = service_daemons();
        const std::string payload = unpack_payload();
        QVERIFY(!payload.empty());
        // The journal inside the root that the installer records its commit in.
        const std::string journal = m_system->root.file("/var/lib/orvane/staging/journal");
        // The guard removes the immutable flag however the test ends, since QVERIFY returns early
        // on failure and the root must still be removable.
        const auto changeable = qScopeGuard([&] { run_ok({"/usr/bin/chattr", "-i", journal}); });
        {
            // Held at the step before replacing: a payload of 5 entries gives step 7.
            const HeldInstaller held{installation_step(payload, quit_point::before_replacing),
                                     m_system->root.file("/held")};
            m_app->delegate().ctrlDaemonUpgrade();
            QVERIFY(held.wait_held() > 0);
            // The journal is made immutable while the installer is held, so its commit cannot be
            // recorded.
            QVERIFY(run_ok({"/usr/bin/chattr", "+i", journal}));
            // Removing the hold file lets the installer go on; the scope then unsets the hold
            // variables before the wait below.
            held.release();
        }
        QVERIFY(installer_ended());
        QVERIFY(QTest::qWaitFor([&] { return service_daemons().size() == 1; }, kAppWaitMs));
        // The pids differ because the preinstall script stopped the old daemon and it was started
        // again.
        QVERIFY(service_daemons() != old_daemons);  // stopped by the preinstall script
        QVERIFY(serving_from_the_service());
        QCOMPARE(new_alerts(), std::size_t{1});
        QCOMPARE(m_app->prompt().shown.back().title,
                 QStringLiteral("The daemon could not be upgraded."));
        // The journal that cannot change cannot be removed either: the line names what stays.
        QCOMPARE(m_app->prompt().shown.back().message,
                 QString::fromStdString(
                     "installer: cannot record the installation: the old system is in place and "
                     "its service was started again; cannot remove " +
                     m_system->root.file("/var/lib/orvane/staging") +
                     ": Operation not permitted, and no installation can run until it is "
                     "removed"));
        // The upgrade failed, but the old system stays installed.
        QVERIFY(m_app->delegate().isServiceInstalled());
        for (const char* dir : {"/usr/sbin", "/usr/libexec/valmond", "/etc/systemd/system"}) {
            // No entry whose name begins with a dot is left in the directories an installation
            // replaces.
            for (const auto& item : fs::directory_iterator(m_system->root.file(dir))) {
                QVERIFY2(item.path().filename().string().front() != '.', item.path().c_str());
            }
        }
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    // Runs the scenarios with SIGPIPE ignored, as the harness does for every application test.
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneInstallTest>(argc, argv);
}

#include "orvane_install_test.moc"
