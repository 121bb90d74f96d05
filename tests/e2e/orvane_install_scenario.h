#pragma once

// What the installation scenarios share: our installer on the packages build-package makes from
// this build, into a temporary root, with the simulated UPS. The application runs as root here,
// so it runs the installer directly.
#include <signal.h>

#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/halvex/tests/runtime/child_processes.h"
#include "platform/runloop/process.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

inline bool run_ok(const std::vector<std::string>& argv) {
    const auto status = runloop::run_process(argv);
    return status && runloop::exited_ok(*status);
}

inline std::string read_text(const std::string& path) {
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
    void release() const { std::filesystem::remove(m_file); }

private:
    std::string m_file;
};

class InstallScenario {
protected:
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
        const std::filesystem::path installer =
            m_system->root.file("/usr/libexec/orvane/installer");
        std::filesystem::create_directories(installer.parent_path());
        std::filesystem::create_symlink(INSTALLER_PATH, installer);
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
        std::filesystem::create_directories(dir);
        return run_ok({"/bin/tar", "-C", dir, "-xzf", resources() + "/install-valmond.pkg"})
                   ? dir + "/payload"
                   : std::string{};
    }
    // The installer's steps on that payload are: unpacked, each entry staged, all staged,
    // committed, in place.
    static int installation_step(const std::string& payload, quit_point point) {
        int entries = 0;
        for ([[maybe_unused]] const auto& item :
             std::filesystem::recursive_directory_iterator(payload)) {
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

    // A scenario's end: the window, a service daemon left running, the system.
    void end_scenario() {
        m_app.reset();
        if (m_system) {
            // A service daemon the packages started and a failed check left running.
            for (const pid_t pid : service_daemons()) {
                ::kill(pid, SIGKILL);
            }
        }
        m_system.reset();
    }
};

}  // namespace valmon::e2e
