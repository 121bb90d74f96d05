#pragma once

#include <QLabel>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "tests/e2e/fault_harness.h"
#include "tests/e2e/piped_child.h"
#include "tests/support/temp_dir.h"

// The application in this process, offscreen, against the build's relay, daemon and upssim
// under a temporary root: what the application scenarios share.
namespace valmon::e2e {

// The UPS may take seconds to be found, and the whole suite also runs under sanitizers.
inline constexpr int kAppWaitMs = 30'000;

inline constexpr std::string_view kInputVoltagePath = "0x84:0x04/0x84:0x1A/0x84:0x30";
inline constexpr std::string_view kAcPresentPath = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0xD0";
inline constexpr std::string_view kDischargingPath = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0x45";
// The input report that carries the present-status bits.
inline constexpr std::string_view kPresentStatusReport = "3";

// The polling requests as the application writes them.
inline const QString kVersionRequest = QStringLiteral("VERSION\nclient_version=1.1.1\n\n");
inline const QString kConfigRequest = QStringLiteral("CONFIG\n\n");
inline const QString kMinDateRequest = QStringLiteral("ENERGY\nmin_date\n\n");
inline const QString kStatusRequest = QStringLiteral("STATUS\n\n");

enum class service { installed, not_installed };
enum class run_parent { present, absent };

// The application's root: its resources (relay, daemon copy, help, images), the directories a
// daemon under it needs and, for an installed service, both service files. Without /var/run the
// root is a system whose /run has not been filled yet.
class OrvaneRoot {
public:
    explicit OrvaneRoot(service installed, run_parent var_run = run_parent::present);

    const std::string& path() const { return m_root.path(); }
    std::string file(std::string_view absolute) const { return path() + std::string{absolute}; }

private:
    halvex::test::appRoot m_root;
};

// upssim serving a profile (the complete one unless named) in a directory of its own (0700, as
// the daemon demands), with VALMON_HID_SIM naming it while it lives; it logs every feature report
// the daemon writes.
class SimulatedUps {
public:
    explicit SimulatedUps(std::string profile = PROFILE_PATH);
    ~SimulatedUps();
    SimulatedUps(const SimulatedUps&) = delete;
    SimulatedUps& operator=(const SimulatedUps&) = delete;

    // Starts it and waits for its socket (the UPS plugged in).
    bool start();
    bool send(std::string_view lines);
    // Mains present or failed, as the UPS reports it: the input voltage (read at the daemon's
    // next poll) and the present-status report, sent at once.
    bool set_mains(bool present);
    // The feature reports written so far, "ID HEX" each.
    std::vector<std::string> written() const;
    // True when `report` ("ID HEX") was written after the first `from` reports.
    bool wrote_since(std::size_t from, std::string_view report) const;

private:
    std::string writes_path() const { return m_dir.file("/writes.log"); }

    std::string m_profile;
    test_support::TempDir m_dir{"orvsim"};
    PipedChild m_upssim;
};

// The service-mode daemon under the current root, answering with the UPS connected.
bool start_connected_daemon(Valmond& daemon);

// What the application runs on: its root, a simulated UPS (the complete profile unless named)
// and the service-mode daemon. Gone in the reverse order: daemon, UPS, root.
struct SimulatedSystem {
    explicit SimulatedSystem(service installed, run_parent var_run = run_parent::present,
                             std::string profile = PROFILE_PATH);

    // The UPS plugged in and, unless the scenario starts it later, the daemon connected to it.
    bool start(bool with_daemon = true);

    OrvaneRoot root;
    SimulatedUps ups;
    Valmond daemon{VALMOND_PATH};
};

// The application as its main() launches it, in this process: a fast polling tick, a prompt
// that records alerts, and every request written on its long-lived channel recorded.
class OrvaneApp {
public:
    OrvaneApp();
    ~OrvaneApp();  // quits as the Quit item does
    OrvaneApp(const OrvaneApp&) = delete;
    OrvaneApp& operator=(const OrvaneApp&) = delete;

    void launch();
    // Launches, waits until running and shows the configuration page; false when it never runs.
    bool open_config_page();
    // The same, then opens the lock by a click, as the user does; true once the lock is open.
    bool open_unlocked_config_page();
    halvex::halvexAppDelegate& delegate() { return *m_delegate; }
    const halvex::test::recordingPrompt& prompt() const { return m_prompt; }
    // The answer the user gives to alerts that ask.
    halvex::test::recordingPrompt& prompt() { return m_prompt; }

    template <typename Widget>
    Widget* find(const char* outlet) const {
        return m_delegate->window()->findChild<Widget*>(QString::fromLatin1(outlet));
    }
    QString text(const char* outlet) const;
    QString state() const { return text("m_text_daemon_state"); }
    // Polling is complete and the summary shows the daemon as running.
    bool running() const;
    // Running, and the chart's first request answered: nothing is on its way to the
    // application.
    bool settled() const;

    // Waits until every setting change on its way is answered; false when one still waits.
    bool changes_answered() const;

    // Every request written, in order; from `from` on.
    QStringList requests(qsizetype from = 0) const;
    // The same with a request repeated on the next tick (no answer yet) counted once.
    QStringList requests_once(qsizetype from = 0) const;

    // Closes the window as the user does (the UPS identity is stored), then quits.
    void close_window();

private:
    halvex::test::recordingPrompt m_prompt;
    std::unique_ptr<halvex::halvexAppDelegate> m_delegate;
    std::unique_ptr<QSignalSpy> m_written;
};

// Writes a picture of the widget as `name` in the directory ORVANE_PICTURES_DIR names; without
// the variable nothing is written. False when the picture was asked for and not written.
bool save_picture(QWidget& widget, const QString& name);

// Runs one scenario object as the application runs: SIGPIPE ignored, Qt's runtime and
// configuration directories of its own.
template <typename Test>
int run_orvane_test(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    return halvex::test::run_ui_test<Test>(argc, argv);
}

}  // namespace valmon::e2e
