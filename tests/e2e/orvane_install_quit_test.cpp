// Quitting the window while the installer runs, during an install and an upgrade.
#include <QAction>
#include <QScopeGuard>
#include <QTest>

#include "platform/paths/paths.h"
#include "tests/e2e/orvane_install_scenario.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace valmon::e2e {

namespace {
namespace fs = std::filesystem;
}  // namespace

class OrvaneInstallQuitTest : public QObject, private InstallScenario {
    Q_OBJECT

private slots:
    void cleanup() { end_scenario(); }

    // Quitting the window (its Quit item, or closing it) while the installer runs, during an
    // install and an upgrade: the installer, in a session of its own, is not ended with the
    // window; the new system is there whole, nothing is left lying, and the window started again
    // shows the service installed.
    void quittingTheWindowDuringAnInstallationLeavesTheSystemWhole_data() {
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<bool>("by_menu");
        QTest::addColumn<int>("point");
        // Each way at each point once, between the install and the upgrade.
        QTest::newRow("install, Quit item, last step before replacing")
            << false << true << static_cast<int>(quit_point::before_replacing);
        QTest::newRow("install, window closed, last step")
            << false << false << static_cast<int>(quit_point::last);
        QTest::newRow("upgrade, Quit item, last step")
            << true << true << static_cast<int>(quit_point::last);
        QTest::newRow("upgrade, window closed, last step before replacing")
            << true << false << static_cast<int>(quit_point::before_replacing);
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
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneInstallQuitTest>(argc, argv);
}

#include "orvane_install_quit_test.moc"
