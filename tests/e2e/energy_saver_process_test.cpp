/*
 * Runs the real daemon as root with the tool linked under the temporary root, then speaks over the
 * privileged socket through the relay program to check two things: SETUP writes the per-host
 * preferences file through the tool, and a change made with the tool alone appears in the daemon's
 * CONFIG reply. SetUp prepares the root, starts the daemon and waits for its socket; TearDown
 * stops it with SIGTERM and expects a clean exit.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/fs/atomic_file.h"
#include "platform/runloop/process.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/piped_child.h"

namespace valmon::e2e {
namespace {

bool has_line(const std::optional<std::string>& message, const std::string& line) {
    // Matching with newlines on both sides keeps "x=4" from matching "x=40"; a line is only found
    // when a newline comes before it.
    return message && message->find("\n" + line + "\n") != std::string::npos;
}

// The service-mode daemon with the real pmset: SETUP writes the power-management preferences
// through the tool, and a change the tool makes on its own reaches the daemon's settings.
class EnergySaverProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (::getuid() != 0) {
            GTEST_SKIP() << "only root may use the privileged socket";
        }
        ::signal(SIGPIPE, SIG_IGN);
        // The machine id is in place before the daemon starts.
        std::ofstream(root_.file("/etc/machine-id")) << "00112233445566778899aabbccddeeff\n";
        const std::string tool = root_.file("/usr/libexec/valmond/pmset");
        std::filesystem::create_directories(std::filesystem::path(tool).parent_path());
        // The tool is reached through a link under the root that points at the real program.
        std::filesystem::create_symlink(PMSET_PATH, tool);

        const auto pid = runloop::spawn_process({VALMOND_PATH});
        ASSERT_TRUE(pid.has_value());
        daemon_ = *pid;
        // Requests before the socket exists would fail, so wait for it to listen.
        ASSERT_TRUE(wait_for_listener(root_.file("/var/run/valmond/com.qorvix.valmond.ipc")));
    }
    void TearDown() override {
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            const auto status = wait_exit(daemon_);
            // A SIGTERM stop must end with exit status 0.
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        }
    }

    // One privileged exchange, as the application makes it.
    std::optional<std::string> request(const std::string& text) {
        // A fresh relay per request; the text must end with an empty line for the daemon to take
        // it whole.
        PipedChild relay;
        if (!relay.start({VALPIPE_PATH, root_.file("/var/run/valmond/com.qorvix.valmond.ipc")}) ||
            !relay.write(text)) {
            return std::nullopt;
        }
        auto reply = relay.next_message();
        // Only one message is read, then the relay's input is closed.
        relay.close_input();
        return reply;
    }
    std::string host_prefs() const {
        return root_.file(
            "/var/lib/valmond/PowerManagement.00112233-4455-6677-8899-AABBCCDDEEFF.plist");
    }
    std::string text(const std::string& path) const {
        std::string out;
        fs::read_file(path, out, 1 << 20);
        return out;
    }

    TempRoot root_;
    pid_t daemon_{-1};
};

TEST_F(EnergySaverProcess, SetupAndOutsideChangesMeetInThePreferences) {
    // Start-up made both files.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(host_prefs()); }));
    // Next to the per-host file, start-up also makes the shared one.
    EXPECT_TRUE(std::filesystem::exists(root_.file("/var/lib/valmond/PowerManagement.plist")));

    const auto reply = request("SETUP\nlow_batt_sd_os=on\nlow_batt_sd_os_thr=40\n\n");
    // The reply is checked only for this line, not for a full reply.
    EXPECT_TRUE(has_line(reply, "error_id=1"));
    const std::string host = text(host_prefs());
    EXPECT_NE(host.find("<key>UPSShutdownAtLevel</key>"), std::string::npos);
    EXPECT_NE(host.find("<integer>40</integer>"), std::string::npos);

    // Another program changes a threshold: the daemon follows it.
    const auto status = runloop::run_process({PMSET_PATH, "-u", "haltafter", "7"});
    // The tool runs as a separate process, outside the daemon.
    ASSERT_TRUE(status && runloop::exited_ok(*status));
    // Polls, because the daemon takes the outside change up in its own time; the threshold of 40
    // set through SETUP must still be there.
    EXPECT_TRUE(wait_until([&] {
        const auto config = request("CONFIG\n\n");
        return has_line(config, "power_outage_sd_os=on") &&
               has_line(config, "power_outage_sd_os_thr=7") &&
               has_line(config, "low_batt_sd_os_thr=40");
    }));

    // SETUP's setting also reaches the log as a message.
    const auto log = log_messages(root_.file("/var/log/valmond.log"));
    EXPECT_NE(std::find(log.begin(), log.end(), "\trequest_low_battery_shutdown_os : true"),
              log.end());
}

}  // namespace
}  // namespace valmon::e2e
