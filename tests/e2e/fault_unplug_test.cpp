#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"

// The UPS goes away at awkward moments and comes back: the daemon says it has lost the UPS,
// finds it again, shows what the UPS says then, and serves all along.
namespace valmon::e2e {
namespace {

constexpr const char* kAcPresent = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0xD0";

std::size_t logged(const std::string& message) {
    return times_logged(paths::log_file(), message);
}

class FaultUnplug : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        const std::string sim = root_.file("/sim");
        ASSERT_EQ(::mkdir(sim.c_str(), 0700), 0);
        ASSERT_TRUE(ups_.start(UPSSIM_PATH, PROFILE_PATH, sim));
        ::setenv("VALMON_HID_SIM", sim.c_str(), 1);
        ASSERT_TRUE(daemon_.start());
        ASSERT_TRUE(status_shows("state=0"));
    }
    void TearDown() override {
        ::unsetenv("VALMON_HID_SIM");
        if (daemon_.pid() > 0) {
            EXPECT_TRUE(exited_cleanly(daemon_.stop()));
        }
    }

    TempRoot root_;
    Upssim ups_;
    Valmond daemon_{VALMOND_PATH};
};

TEST_F(FaultUnplug, UnpluggedMidPollAndPluggedBack) {
    std::mt19937 random{std::random_device{}()};
    for (std::size_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The feature poll runs every second and its reads pause in between: most moments
        // fall inside one.
        std::this_thread::sleep_for(
            std::chrono::milliseconds{std::uniform_int_distribution<int>{0, 1000}(random)});
        ASSERT_TRUE(ups_.send("unplug\n"));
        ASSERT_TRUE(status_shows("state=3"));
        EXPECT_TRUE(has_line(status(), "communication_lost=yes"));
        EXPECT_EQ(logged("\tCommunication is lost."), round);

        ASSERT_TRUE(ups_.send("plug\n"));
        ASSERT_TRUE(status_shows("state=0"));
        EXPECT_TRUE(has_line(status(), "ac_present=yes"));
        EXPECT_EQ(logged("\tCommunication is established."), round + 1);
    }
}

// An input report of no bytes carries nothing, and the reports after it still count.
TEST_F(FaultUnplug, AnEmptyInputReportDoesNotStopTheInput) {
    ASSERT_TRUE(ups_.send(std::string{"empty\nset "} + kAcPresent + " 0\ninput 3\n"));
    ASSERT_TRUE(status_shows("ac_present=no"));
    ASSERT_TRUE(ups_.send(std::string{"empty\nempty\nset "} + kAcPresent + " 1\ninput 3\n"));
    ASSERT_TRUE(status_shows("ac_present=yes"));
    EXPECT_EQ(logged("\tCommunication is lost."), 0u);
}

TEST_F(FaultUnplug, UnpluggedAsTheMainsFail) {
    SocketClient watcher;  // connected throughout, as the application is
    ASSERT_TRUE(watcher.connect(paths::user_socket()));
    ASSERT_TRUE(watcher.send("STATUS\n\n"));
    ASSERT_TRUE(has_line(watcher.reply("STATUS\n"), "state=0"));

    // The failure report and the loss of the UPS come together.
    ASSERT_TRUE(ups_.send(std::string{"set "} + kAcPresent + " 0\ninput 3\nunplug\n"));
    ASSERT_TRUE(status_shows("state=3"));
    ASSERT_TRUE(watcher.send("STATUS\n\n"));
    EXPECT_TRUE(has_line(watcher.reply("STATUS\n"), "state=3"));

    // Back, the UPS runs on battery: that is what the daemon shows, whatever it saw before.
    ASSERT_TRUE(ups_.send("plug\n"));
    ASSERT_TRUE(wait_until(
        [] {
            const auto reply = status();
            return !has_line(reply, "state=3") && has_line(reply, "ac_present=no");
        },
        std::chrono::seconds{20}));
    EXPECT_TRUE(has_line(status(), "state=1"));
    EXPECT_GE(logged("\tUtility failed."), 1u);

    // And the mains come back.
    ASSERT_TRUE(ups_.send(std::string{"set "} + kAcPresent + " 1\ninput 3\n"));
    ASSERT_TRUE(status_shows("ac_present=yes"));
    EXPECT_TRUE(status_shows("state=0"));
    EXPECT_EQ(logged("\tUtility restored."), 1u);
    ASSERT_TRUE(watcher.send("STATUS\n\n"));
    EXPECT_TRUE(has_line(watcher.reply("STATUS\n"), "state=0"));
}

}  // namespace
}  // namespace valmon::e2e
