// The daemon with a simulated UPS, all real processes: upssim serves the UPS on its socket,
// valmond finds it through VALMON_HID_SIM, and clients talk to valmond through valpipe or, in
// alone mode, its standard input and output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/runloop/process.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/piped_child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace valmon::e2e {
namespace {

using ::testing::Contains;

constexpr std::string_view kAcPresent = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0xD0";
constexpr std::string_view kPercentLoad = "0x84:0x04/0x84:0x1C/0x84:0x35";

bool has_line(const std::string& message, std::string_view line) {
    return message.find("\n" + std::string{line} + "\n") != std::string::npos;
}

// The next message that `accept` takes, passing over the others; nullopt when none comes.
std::optional<std::string> next_matching(PipedChild& peer,
                                         const std::function<bool(const std::string&)>& accept) {
    for (;;) {
        const auto message = peer.next_message();
        if (!message || accept(*message)) {
            return message;
        }
    }
}

bool is_status_reply(const std::string& m) {
    return m.rfind("STATUS\n", 0) == 0;
}
bool is_status_push(const std::string& m) {
    return m.rfind("STATUS_PUSH\n", 0) == 0;
}

// Asks for STATUS until the daemon talks to the UPS: a reply with state 3 is followed by the
// push of the connection.
std::optional<std::string> status_once_connected(PipedChild& peer) {
    if (!peer.write("STATUS\n\n")) {
        return std::nullopt;
    }
    const auto first = next_matching(peer, is_status_reply);
    if (!first || has_line(*first, "state=0")) {
        return first;
    }
    const auto pushed = next_matching(
        peer, [](const std::string& m) { return is_status_push(m) && has_line(m, "state=0"); });
    if (!pushed || !peer.write("STATUS\n\n")) {
        return std::nullopt;
    }
    return next_matching(peer, is_status_reply);
}

class HidProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        // upssim's directory is its own and closed to others, as the daemon demands.
        ::setenv("VALMON_HID_SIM", sim_.path().c_str(), 1);
        ASSERT_TRUE(upssim_.start({UPSSIM_PATH, "--writes", writes(), profile(), sim_.path()}));
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(sim_.file("/ups.sock")); }));
    }
    void TearDown() override {
        upssim_.close_input();
        EXPECT_EQ(upssim_.exit_status(), 0);
        ::unsetenv("VALMON_HID_SIM");
    }

    virtual std::string profile() const { return PROFILE_PATH; }
    std::string writes() const { return root_.file("/ups-writes"); }
    std::vector<std::string> written() const { return test_support::read_lines(writes()); }
    bool send_to_ups(const std::string& lines) { return upssim_.write(lines); }

    TempRoot root_;
    test_support::TempDir sim_{"vmsim"};
    PipedChild upssim_;
};

TEST_F(HidProcesses, ServiceModeReportsTheUpsAndPushesMainsFailureAndReturn) {
    const auto daemon = runloop::spawn_process({VALMOND_PATH});
    ASSERT_TRUE(daemon.has_value());
    const std::string user_socket = root_.file("/var/run/valmond/com.qorvix.valmon.ipc");
    ASSERT_TRUE(wait_for_listener(user_socket));
    PipedChild app;
    ASSERT_TRUE(app.start({VALPIPE_PATH, user_socket}));

    const auto status = status_once_connected(app);
    ASSERT_TRUE(status);
    for (const char* line :
         {"state=0", "ac_present=yes", "battery_capacity=100", "utility_volt=230000",
          "model_name=SIMUPS 1500", "firmware_num=SIM-FW 2.10", "off_delay_supported=yes"}) {
        EXPECT_TRUE(has_line(*status, line)) << line << " in\n" << *status;
    }
    // Connecting cancelled any turn-off the UPS had scheduled; the UPS takes it after the
    // connection is made.
    EXPECT_TRUE(wait_until([&] {
        const auto writes = written();
        return std::find(writes.begin(), writes.end(), "22 16ffff") != writes.end();
    }));

    ASSERT_TRUE(send_to_ups("set " + std::string{kAcPresent} + " 0\ninput 3\n"));
    const auto failed = next_matching(app, is_status_push);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(has_line(*failed, "ac_present=no")) << *failed;
    EXPECT_TRUE(has_line(*failed, "state=1")) << *failed;

    ASSERT_TRUE(send_to_ups("set " + std::string{kAcPresent} + " 1\ninput 3\n"));
    const auto restored = next_matching(app, is_status_push);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(has_line(*restored, "ac_present=yes")) << *restored;
    EXPECT_TRUE(has_line(*restored, "state=0")) << *restored;

    app.close_input();
    EXPECT_EQ(app.exit_status(), 0);
    ::kill(*daemon, SIGTERM);
    const auto ended = wait_exit(*daemon);
    EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
    EXPECT_THAT(log_messages(root_.file("/var/log/valmond.log")), Contains("\tUtility failed."));
}

TEST_F(HidProcesses, AloneModeServesStatusOverItsStandardStreams) {
    PipedChild daemon;
    ASSERT_TRUE(daemon.start({VALMOND_PATH, "-slave"}));
    const auto status = status_once_connected(daemon);
    ASSERT_TRUE(status);
    EXPECT_TRUE(has_line(*status, "state=0")) << *status;
    EXPECT_TRUE(has_line(*status, "model_name=SIMUPS 1500")) << *status;
    EXPECT_TRUE(has_line(*status, "battery_remainingtime=1800")) << *status;
    // Alone mode leaves a scheduled turn-off alone.
    EXPECT_THAT(written(), ::testing::Not(Contains("22 16ffff")));

    daemon.close_input();
    EXPECT_EQ(daemon.exit_status(), 0);
}

// A load reported in tenths of a percent, and one whose unit and exponent were left over from the
// item before it: STATUS and the poll's push give thousandths of a percent either way.
struct load_units {
    const char* profile;
    const char* first_load;
    int set_raw;
    const char* pushed_load;
};

void PrintTo(const load_units& c, std::ostream* os) {
    *os << c.profile;
}

class HidLoadUnits : public HidProcesses, public ::testing::WithParamInterface<load_units> {
protected:
    std::string profile() const override {
        return (std::filesystem::path(PROFILE_PATH).parent_path() /
                (std::string{GetParam().profile} + ".json"))
            .string();
    }
};

TEST_P(HidLoadUnits, StatusAndPushCarryTheLoadInThousandthsOfAPercent) {
    const load_units& c = GetParam();
    PipedChild daemon;
    ASSERT_TRUE(daemon.start({VALMOND_PATH, "-slave"}));
    const auto status = status_once_connected(daemon);
    ASSERT_TRUE(status);
    EXPECT_TRUE(has_line(*status, c.first_load)) << *status;

    ASSERT_TRUE(
        send_to_ups("set " + std::string{kPercentLoad} + " " + std::to_string(c.set_raw) + "\n"));
    const auto pushed = next_matching(daemon, [](const std::string& m) {
        return is_status_push(m) && m.find("\nload=") != std::string::npos;
    });
    ASSERT_TRUE(pushed);
    EXPECT_TRUE(has_line(*pushed, c.pushed_load)) << *pushed;

    daemon.close_input();
    EXPECT_EQ(daemon.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, HidLoadUnits,
    ::testing::Values(load_units{"ups-load-tenths", "load=10400", 999, "load=99900"},
                      load_units{"ups-load-unit-left-over", "load=37000", 50, "load=50000"}),
    [](const auto& info) {
        std::string name = info.param.profile;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
}  // namespace valmon::e2e
