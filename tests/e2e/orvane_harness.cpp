/*
 * Builds what the application scenarios run against: a temporary root laid out as a system, an
 * upssim child serving a profile through a socket in a directory of its own, a service daemon, and
 * the application delegate driven in this process. SimulatedSystem builds the root before the UPS,
 * and its start brings the UPS up before the daemon, which is then checked as connected. OrvaneApp
 * puts its timings in the environment before making the delegate, then spies on the pipe channel
 * so each request written can be read back in order. The environment variables set here are
 * process-wide and last while their objects live.
 */
#include "tests/e2e/orvane_harness.h"

#include <QAction>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "client/halvex/tests/runtime/child_processes.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/support/files.h"

namespace valmon::e2e {

namespace {

namespace fs = std::filesystem;

// The profile's input voltage.
constexpr int kMainsVolts = 230;

// Polling fast enough that a scenario takes a few ticks, not a few times 3 s.
constexpr const char* kPollIntervalMs = "100";
// A channel that ends at once is started again after this, doubling: a scenario waits a few
// tenths of a second where the user waits seconds.
constexpr const char* kRestartWaitMs = "200";

}  // namespace

// Programs are added to every root; the service files only for service::installed.
OrvaneRoot::OrvaneRoot(service installed, run_parent var_run) {
    m_root.addPrograms();
    if (installed == service::installed) {
        m_root.installService();
    }
    // file() prefixes the root, so a root at /tmp/r gets /tmp/r/var/log; create_directories also
    // makes parents and accepts a directory already there.
    for (const char* dir : {"/var/log", "/etc", "/var/lib/valmond"}) {
        fs::create_directories(file(dir));
    }
    // With run_parent::absent the root has no /var/run at all.
    if (var_run == run_parent::present) {
        fs::create_directories(file("/var/run"));
    }
}

// The directory is named before upssim starts; the last argument 1 overwrites any earlier value.
SimulatedUps::SimulatedUps(std::string profile) : m_profile{std::move(profile)} {
    ::setenv("VALMON_HID_SIM", m_dir.path().c_str(), 1);
}

SimulatedUps::~SimulatedUps() {
    ::unsetenv("VALMON_HID_SIM");
}

// The child gets the writes log, the profile and its directory; a failed launch short-circuits, so
// the socket is never waited for.
bool SimulatedUps::start() {
    return m_upssim.start({UPSSIM_PATH, "--writes", writes_path(), m_profile, m_dir.path()}) &&
           wait_until([&] { return fs::exists(m_dir.file("/ups.sock")); });
}

bool SimulatedUps::send(std::string_view lines) {
    return m_upssim.write(lines);
}

// Mains failed sends "set <voltage path> 0", "set <AC path> 0", "set <discharging path> 1" and
// then "input 3", one command per line.
bool SimulatedUps::set_mains(bool present) {
    const auto set = [](std::string_view path, int value) {
        return "set " + std::string{path} + " " + std::to_string(value) + "\n";
    };
    // Only a voltage near 0 makes the failure a blackout.
    return send(set(kInputVoltagePath, present ? kMainsVolts : 0) +
                set(kAcPresentPath, present ? 1 : 0) + set(kDischargingPath, present ? 0 : 1) +
                "input " + std::string{kPresentStatusReport} + "\n");
}

// The log is read again on each call, so the result holds every write up to now.
std::vector<std::string> SimulatedUps::written() const {
    return test_support::read_lines(writes_path());
}

// A `from` past the end gives false instead of an iterator beyond end(); with 5 lines and from=2,
// lines at indices 2 to 4 are searched for a whole-line match.
bool SimulatedUps::wrote_since(std::size_t from, std::string_view report) const {
    const std::vector<std::string> all = written();
    return from <= all.size() &&
           std::find(all.begin() + std::ptrdiff_t(from), all.end(), report) != all.end();
}

bool start_connected_daemon(Valmond& daemon) {
    return daemon.start() && status_shows("state=0");
}

SimulatedSystem::SimulatedSystem(service installed, run_parent var_run, std::string profile)
    : root{installed, var_run}, ups{std::move(profile)} {}

// A UPS that fails to start stops before the daemon; with_daemon false leaves the daemon
// unstarted.
bool SimulatedSystem::start(bool with_daemon) {
    return ups.start() && (!with_daemon || start_connected_daemon(daemon));
}

OrvaneApp::OrvaneApp() {
    // Set before the delegate is made, so they are in place when it starts.
    qputenv("ORVANE_POLL_INTERVAL_MS", kPollIntervalMs);
    qputenv("ORVANE_RESTART_WAIT_MS", kRestartWaitMs);
    m_delegate = std::make_unique<halvex::halvexAppDelegate>(m_prompt);
    // Each requestWritten emission is recorded; requests() reads its first argument as the bytes
    // written.
    m_written =
        std::make_unique<QSignalSpy>(m_delegate->getPipeIpc(), &halvex::pipeIpc::requestWritten);
}

OrvaneApp::~OrvaneApp() {
    // Ends the application as its Quit path does, before waiting for its children.
    m_delegate->applicationWillTerminate();
    // The channel's child is ended and reaped on the event loop; one still there when the time is
    // up is killed with the delegate.
    (void)QTest::qWaitFor(
        [] {
            return halvex::test::children_named("valpipe") == 0 &&
                   halvex::test::children_named("valmonuser") == 0;
        },
        kAppWaitMs);
}

void OrvaneApp::launch() {
    m_delegate->applicationWillFinishLaunching();
    m_delegate->window()->show();
    // Same order as a real launch: will-finish, window shown, did-finish.
    m_delegate->applicationDidFinishLaunching();
}

bool OrvaneApp::open_config_page() {
    launch();
    if (!QTest::qWaitFor([&] { return running(); }, kAppWaitMs)) {
        return false;
    }
    find<QAction>("m_config_item")->trigger();
    return true;
}

bool OrvaneApp::open_unlocked_config_page() {
    if (!open_config_page()) {
        return false;
    }
    find<QPushButton>("m_auth_view")->click();
    return m_delegate->isKeyUnlocked();
}

QString OrvaneApp::text(const char* outlet) const {
    const auto* label = find<QLabel>(outlet);
    // A missing label reads "<missing m_x>", so a comparison fails with the outlet's name instead
    // of crashing.
    return label != nullptr ? label->text() : QStringLiteral("<missing %1>").arg(outlet);
}

bool OrvaneApp::running() const {
    return m_delegate->isCommunicationReady() && state() == QLatin1String("Running");
}

bool OrvaneApp::settled() const {
    // A non-empty energy array means the chart's first request has been answered.
    return running() && !m_delegate->getIpcProtocol()->getEnergyData()->array.empty();
}

bool OrvaneApp::changes_answered() const {
    return halvex::test::changes_answered(*m_delegate, kAppWaitMs);
}

QStringList OrvaneApp::requests(qsizetype from) const {
    QStringList out;
    // A `from` at or past the spy's size yields an empty list.
    for (qsizetype i = from; i < m_written->size(); ++i) {
        out.append(QString::fromLatin1(m_written->at(i).at(0).toByteArray()));
    }
    return out;
}

QStringList OrvaneApp::requests_once(qsizetype from) const {
    QStringList out;
    for (const QString& request : requests(from)) {
        // Only neighbours are merged: A, A, B, A becomes A, B, A.
        if (out.isEmpty() || out.last() != request) {
            out.append(request);
        }
    }
    return out;
}

void OrvaneApp::close_window() {
    m_delegate->window()->close();
}

bool save_picture(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("ORVANE_PICTURES_DIR");
    // An unset or empty variable counts as success, so runs without pictures still pass.
    if (dir.isEmpty()) {
        return true;
    }
    return widget.grab().save(QDir(dir).filePath(name), "PNG");
}

}  // namespace valmon::e2e
