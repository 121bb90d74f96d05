#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/paths/paths.h"
#include "platform/runloop/process.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"

// The daemon stopped and started again in quick succession, with the UPS there all along.
namespace valmon::e2e {
namespace {

class FaultRestart : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = root_.file("/sim");
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_TRUE(ups_.start(UPSSIM_PATH, PROFILE_PATH, dir));
        ::setenv("VALMON_HID_SIM", dir.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("VALMON_HID_SIM"); }

    TempRoot root_;
    Upssim ups_;
    Valmond daemon_{VALMOND_PATH};
};

// Each stop stores the energy of the time its run sampled, not a whole minute of it.
TEST_F(FaultRestart, QuickRestartsStoreNoMoreEnergyThanTheTimeThatPassed) {
    constexpr int kRestarts = 3;
    ASSERT_TRUE(ups_.draw(kMaxRatingWatts, 100));
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kRestarts; ++i) {
        ASSERT_TRUE(daemon_.start());
        ASSERT_TRUE(status_shows("state=0"));
        ASSERT_TRUE(exited_cleanly(daemon_.stop()));
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began)
            .count() +
        1;
    const auto stored = stored_watt_hours();
    ASSERT_TRUE(stored.has_value());
    EXPECT_LE(*stored, kMaxRatingWatts * seconds / 3600) << "in " << seconds << " s at most";
}

// A second daemon finds the first and ends, leaving its sockets and files alone.
TEST_F(FaultRestart, ASecondDaemonLeavesTheRunningOneServing) {
    ASSERT_TRUE(daemon_.start());
    ASSERT_TRUE(status_shows("state=0"));
    const auto files = root_.files();
    const auto log_lines = log_messages(paths::log_file()).size();

    const auto second = runloop::spawn_process({VALMOND_PATH});
    ASSERT_TRUE(second.has_value());
    const auto ended = wait_exit(*second);
    ASSERT_TRUE(ended.has_value()) << "the second daemon kept running";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 255);

    EXPECT_EQ(root_.files(), files);
    EXPECT_EQ(log_messages(paths::log_file()).size(), log_lines + 1);
    EXPECT_TRUE(has_line(status(), "state=0"));
    EXPECT_TRUE(
        starts_with(exchange(paths::privileged_socket(), "CONFIG\n\n", "CONFIG\n"), "CONFIG\n"));
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
}

}  // namespace
}  // namespace valmon::e2e
