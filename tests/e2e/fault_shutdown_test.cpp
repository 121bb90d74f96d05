#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"
#include "tests/support/files.h"

// The computer's shutdown under way while the UPS comes and goes, or fails right after each
// connection: one script, the shutdown command once and in time, the UPS's turn-off standing.
namespace valmon::e2e {
namespace {

using std::chrono::seconds;
using test_support::read_lines;
using test_support::write_file;

constexpr const char* kCapacity = "0x84:0x04/0x84:0x24/0x85:0x66";
constexpr const char* kRunTime = "0x84:0x04/0x84:0x24/0x85:0x68";
constexpr const char* kAcPresent = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0xD0";
constexpr const char* kDischarging = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0x45";
// DelayBeforeShutdown's report, and the cancel written into it.
constexpr const char* kCancelWrite = "22 16FFFF";

std::size_t logged(const std::string& message) {
    return times_logged(paths::log_file(), message);
}

class FaultShutdown : public ::testing::Test {
protected:
    void SetUp() override {
        if (::getuid() != 0) {
            GTEST_SKIP() << "only root may set the thresholds through the privileged socket";
        }
        ::signal(SIGPIPE, SIG_IGN);
        const std::string sim = root_.file("/sim");
        ASSERT_EQ(::mkdir(sim.c_str(), 0700), 0);
        ASSERT_TRUE(ups_.start(UPSSIM_PATH, profile(), sim, {"--writes", writes_path()}));
        ::setenv("VALMON_HID_SIM", sim.c_str(), 1);
        std::filesystem::create_directories(
            std::filesystem::path(paths::shutdown_tool()).parent_path());
        write_file(paths::shutdown_tool(),
                   "#!/bin/sh\necho \"shutdown $*\" >> '" + calls_path() + "'\n", 0755);
        write_file(root_.file("/etc/machine-id"), "00112233445566778899aabbccddeeff\n");
        std::filesystem::create_directories(
            std::filesystem::path(paths::pmset_tool()).parent_path());
        std::filesystem::create_symlink(PMSET_PATH, paths::pmset_tool());
        ASSERT_TRUE(daemon_.start());
        ASSERT_TRUE(status_shows("state=0"));
        ASSERT_EQ(exchange(paths::privileged_socket(),
                           "SETUP\nlow_batt_sd_os=on\nlow_batt_sd_os_thr=30\n"
                           "auto_off_in_shutdown=on\noff_delay_in_shutdown=3\n\n",
                           "SETUP\n"),
                  "SETUP\nerror_id=1\n\n");
    }
    void TearDown() override {
        ::unsetenv("VALMON_HID_SIM");
        if (daemon_.pid() > 0) {
            daemon_.stop();
        }
    }

    virtual std::string profile() const { return PROFILE_PATH; }

    // The hook script: it notes its start, then runs `rest`.
    void hook_script(const std::string& rest) const {
        write_file(paths::hook_script(), "#!/bin/sh\necho hook >> '" + calls_path() + "'\n" + rest,
                   0755);
    }
    // The mains go out with the battery low, `runtime` seconds left.
    bool mains_fail_at_low_charge(int runtime) {
        return ups_.send(std::string{"set "} + kCapacity + " 5\nset " + kRunTime + " " +
                         std::to_string(runtime) + "\nset " + kAcPresent + " 0\nset " +
                         kDischarging + " 1\ninput 3\n");
    }
    std::vector<std::string> calls() const { return read_lines(calls_path()); }
    std::size_t times_called(const std::string& call) const {
        const auto all = calls();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
    }
    bool shut_down_once() const {
        const auto all = calls();
        return std::count_if(all.begin(), all.end(),
                             [](const std::string& c) { return c.starts_with("shutdown "); }) == 1;
    }
    // The writes after the UPS was told to turn off hold no cancel.
    bool turn_off_stands() const {
        const auto writes = read_lines(writes_path());
        const auto asked = std::find_if(writes.begin(), writes.end(), [](const std::string& w) {
            return w.starts_with("22 ") && w != kCancelWrite;
        });
        return asked != writes.end() &&
               std::find(asked, writes.end(), kCancelWrite) == writes.end();
    }
    bool replug() {
        return ups_.send("unplug\n") && status_shows("state=3") && ups_.send("plug\n");
    }

    std::string calls_path() const { return root_.file("/calls"); }
    std::string writes_path() const { return root_.file("/writes"); }

    TempRoot root_;
    Upssim ups_;
    Valmond daemon_{VALMOND_PATH};
};

TEST_F(FaultShutdown, OneReplugDuringAScriptThatNeverEnds) {
    hook_script("exec sleep 1000\n");
    ASSERT_TRUE(mains_fail_at_low_charge(40));  // the script has half of it: 20 seconds
    ASSERT_TRUE(wait_until([&] { return times_called("hook") == 1; }));
    std::this_thread::sleep_for(seconds{4});
    ASSERT_TRUE(replug());
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{30}));
    ASSERT_TRUE(status_shows("state=1"));
    std::this_thread::sleep_for(seconds{4});  // a second trip would have run the script again
    EXPECT_EQ(times_called("hook"), 1u);
    EXPECT_TRUE(shut_down_once());
    EXPECT_EQ(logged("\tThe shutdown script has not ended in 20 seconds: it is ended."), 1u);
    EXPECT_TRUE(turn_off_stands());
}

TEST_F(FaultShutdown, AUpsReplugguedEveryEightSecondsDuringATwentySecondScript) {
    hook_script("sleep 20\n");
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    ASSERT_TRUE(wait_until([&] { return times_called("hook") == 1; }));
    const auto started = std::chrono::steady_clock::now();
    while (!shut_down_once() && std::chrono::steady_clock::now() - started < seconds{40}) {
        std::this_thread::sleep_for(seconds{8});
        ASSERT_TRUE(replug());
    }
    ASSERT_TRUE(shut_down_once());
    // The script's own 20 seconds and a replug's wait at most.
    EXPECT_LT(std::chrono::steady_clock::now() - started, seconds{30});
    ASSERT_TRUE(status_shows("state=1"));
    EXPECT_EQ(times_called("hook"), 1u);
    EXPECT_TRUE(turn_off_stands());
}

// Reads that fail once a second as the charge falls low, faster than a connection is set up:
// the thresholds are checked as each connection is made, the daemon reconnects after a growing
// pause and logs the run once, and the computer is shut down once.
TEST_F(FaultShutdown, FailingReadsAtLowCharge) {
    hook_script("sleep 5\n");
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < seconds{20}) {
        ASSERT_TRUE(ups_.send("fail\n"));
        std::this_thread::sleep_for(seconds{1});
    }
    EXPECT_EQ(times_called("hook"), 1u);
    EXPECT_TRUE(shut_down_once());
    EXPECT_EQ(logged("\tThe UPS failed right after connecting: it is tried again after a pause "
                     "that grows while it keeps failing."),
              1u);
    // 1, 2, 4 and 8 seconds: a handful of connections, not one for each failure.
    EXPECT_LE(logged("\tCommunication is lost."), 2u);
    EXPECT_TRUE(turn_off_stands());
}

// A UPS that reports less: how it tells a mains failure.
struct reduced_ups {
    const char* profile;
    const char* input_reports;  // the input reports that carry charge and mains; none: polled
    bool discharging_bit;
};

class FaultShutdownReducedUps : public FaultShutdown,
                                public ::testing::WithParamInterface<reduced_ups> {
protected:
    std::string profile() const override {
        return (std::filesystem::path(PROFILE_PATH).parent_path() /
                (std::string{GetParam().profile} + ".json"))
            .string();
    }
    std::string mains_fail_at_low_charge_lines() const {
        std::string lines = std::string{"set "} + kCapacity + " 5\nset " + kAcPresent + " 0\n";
        if (GetParam().discharging_bit) {
            lines += std::string{"set "} + kDischarging + " 1\n";
        }
        std::istringstream ids{GetParam().input_reports};
        for (std::string id; ids >> id;) {
            lines += "input " + id + "\n";
        }
        return lines;
    }
    // No cancel of the UPS's turn-off once it was asked for, whichever report holds its delay.
    static bool no_cancel_after_turn_off() {
        const auto log = log_messages(paths::log_file());
        const auto asked = std::find_if(log.begin(), log.end(), [](const std::string& line) {
            return line.starts_with("\tStart to turn off UPS after");
        });
        return std::find(asked, log.end(), "\tThe UPS schedule was cancelled.") == log.end();
    }
};

// The UPS drops off the bus and comes back, and then a read fails, while its script runs: one
// script, the computer's shutdown once, whatever the UPS leaves out.
TEST_P(FaultShutdownReducedUps, OneShutdownThroughADropAndAFailedRead) {
    hook_script("sleep 6\n");
    ASSERT_TRUE(ups_.send(mains_fail_at_low_charge_lines()));
    ASSERT_TRUE(wait_until([&] { return times_called("hook") == 1; }));
    ASSERT_TRUE(replug());
    ASSERT_TRUE(status_shows("state=1"));
    if (*GetParam().input_reports != '\0') {
        ASSERT_TRUE(ups_.send("fail\n"));
    }
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{30}));
    ASSERT_TRUE(status_shows("state=1"));
    std::this_thread::sleep_for(seconds{3});  // a second trip would have run the script again
    EXPECT_EQ(times_called("hook"), 1u);
    EXPECT_TRUE(shut_down_once());
    EXPECT_TRUE(no_cancel_after_turn_off());
}

INSTANTIATE_TEST_SUITE_P(Profiles, FaultShutdownReducedUps,
                         ::testing::Values(reduced_ups{"ups-no-load", "11 12", true},
                                           reduced_ups{"ups-no-runtime", "10 11", true},
                                           reduced_ups{"ups-no-charge-flags", "32", false},
                                           reduced_ups{"ups-no-strings", "11 12", true},
                                           reduced_ups{"ups-minimal", "", false}),
                         [](const auto& info) {
                             std::string name = info.param.profile;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace valmon::e2e
