#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"

// A self-test that the UPS shows only in the values the daemon polls, with nothing else
// changing: a client on the user socket hears of it and of its result.
namespace valmon::e2e {
namespace {

constexpr const char* kTest = "0x84:0x04/0x84:0x1C/0x84:0x58";

class SelfTestPush : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        const std::string sim = root_.file("/sim");
        ASSERT_EQ(::mkdir(sim.c_str(), 0700), 0);
        const auto profile =
            std::filesystem::path(PROFILE_PATH).parent_path() / (std::string{GetParam()} + ".json");
        ASSERT_TRUE(ups_.start(UPSSIM_PATH, profile.string(), sim));
        ::setenv("VALMON_HID_SIM", sim.c_str(), 1);
        ASSERT_TRUE(daemon_.start());
        ASSERT_TRUE(status_shows("state=0"));
        ASSERT_TRUE(client_.connect(paths::user_socket()));
    }
    void TearDown() override { ::unsetenv("VALMON_HID_SIM"); }

    bool test_value(int value) {
        return ups_.send(std::string{"set "} + kTest + " " + std::to_string(value) + "\n");
    }
    // A STATUS_PUSH holding `line` comes; pushes without it are passed over.
    bool pushed(std::string_view line) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (std::chrono::steady_clock::now() < end) {
            if (has_line(client_.reply("STATUS_PUSH\n", std::chrono::seconds{1}), line)) {
                return true;
            }
        }
        return false;
    }

    TempRoot root_;
    Upssim ups_;
    Valmond daemon_{VALMOND_PATH};
    SocketClient client_;
};

TEST_P(SelfTestPush, TheTestAndItsResultArePushed) {
    ASSERT_TRUE(test_value(5));
    EXPECT_TRUE(pushed("diagnostic_result=5"));
    ASSERT_TRUE(status_shows("diagnostic_result=5"));
    ASSERT_TRUE(test_value(1));
    EXPECT_TRUE(pushed("diagnostic_result=1"));
}

// Whether the test value also comes in an input report (polled for the quirk), or everything is
// polled, or the UPS reports less.
INSTANTIATE_TEST_SUITE_P(Profiles, SelfTestPush,
                         ::testing::Values("ups-complete", "ups-quirk-1", "ups-feature-only",
                                           "ups-no-load"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace valmon::e2e
