#include <fcntl.h>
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
#include "platform/runloop/process_group.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"
#include "tests/e2e/piped_child.h"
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
constexpr const char* kShutdownDelay = "0x84:0x04/0x84:0x1C/0x84:0x57";
constexpr const char* kSetUpFailing =
    "\tThe UPS does not answer as it is set up: it is tried again after a pause that grows while "
    "it keeps failing.";
// DelayBeforeShutdown's report, and the cancel written into it, as upssim logs it.
constexpr const char* kCancelWrite = "22 16ffff";

std::size_t logged(const std::string& message) {
    return times_logged(paths::log_file(), message);
}

// Gone, or a zombie waiting for whoever inherited it.
bool ended(pid_t pid) {
    const auto stat = runloop::read_process_stat(pid);
    return !stat || stat->state == 'Z';
}
bool all_ended(const std::vector<pid_t>& pids) {
    return std::all_of(pids.begin(), pids.end(), ended);
}

class FaultShutdown : public ::testing::Test {
protected:
    void SetUp() override {
        if (::getuid() != 0) {
            GTEST_SKIP() << "only root may set the thresholds through the privileged socket";
        }
        ::signal(SIGPIPE, SIG_IGN);
        const std::string sim = sim_dir();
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
        for (const pid_t pid : script_pids()) {
            if (!ended(pid)) {
                ::kill(pid, SIGKILL);  // what a failed check left running
            }
        }
    }

    virtual std::string profile() const { return PROFILE_PATH; }

    // The hook script: it notes its start, then runs `rest`.
    void hook_script(const std::string& rest) const {
        write_file(paths::hook_script(), "#!/bin/sh\necho hook >> '" + calls_path() + "'\n" + rest,
                   0755);
    }
    // A script that never ends by itself: it notes a start before its group was recorded and a
    // copy before it (or what that started) still running, sets its `trap` line, then notes its
    // own pid and that of the child it waits for.
    void waiting_hook_script(const std::string& trap = "") const {
        hook_script("read -r g rest 2>/dev/null < '" + paths::hook_script_group() +
                    "' && [ \"$g\" = $$ ] || echo unrecorded >> '" + calls_path() + "'\n" +
                    "for p in $(cat '" + pids_path() + "' 2>/dev/null); do\n" +
                    "  grep -qv ') Z ' /proc/$p/stat 2>/dev/null && echo overlap >> '" +
                    calls_path() + "'\ndone\n" + trap + "\nsleep 1000 &\necho $$ $! >> '" +
                    pids_path() + "'\nwait\n");
    }
    std::vector<pid_t> script_pids() const {
        std::vector<pid_t> pids;
        for (const std::string& line : read_lines(pids_path())) {
            std::istringstream words{line};
            for (pid_t pid = 0; words >> pid;) {
                pids.push_back(pid);
            }
        }
        return pids;
    }
    // The mains go out with the battery low, `runtime` seconds left.
    bool mains_fail_at_low_charge(int runtime) { return mains_fail_at_low_charge(ups_, runtime); }
    static bool mains_fail_at_low_charge(Upssim& ups, int runtime) {
        return ups.send(std::string{"set "} + kCapacity + " 5\nset " + kRunTime + " " +
                        std::to_string(runtime) + "\nset " + kAcPresent + " 0\nset " +
                        kDischarging + " 1\ninput 3\n");
    }
    std::vector<std::string> calls() const { return read_lines(calls_path()); }
    std::size_t times_called(const std::string& call) const {
        const auto all = calls();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
    }
    // STATUS asked every 100 ms for `span`, each reply holding `line`: the longest wait for one.
    std::chrono::steady_clock::duration slowest_status(seconds span, std::string_view line) {
        std::chrono::steady_clock::duration slowest{};
        const auto sampling = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - sampling < span) {
            const auto asked = std::chrono::steady_clock::now();
            EXPECT_TRUE(has_line(status(), line));
            slowest = std::max(slowest, std::chrono::steady_clock::now() - asked);
            std::this_thread::sleep_for(std::chrono::milliseconds{100});
        }
        return slowest;
    }
    bool shut_down_once() const {
        const auto all = calls();
        return std::count_if(all.begin(), all.end(),
                             [](const std::string& c) { return c.starts_with("shutdown "); }) == 1;
    }
    // The writes after the UPS was told to turn off hold no cancel.
    bool turn_off_stands() const { return turn_off_stands(writes_path()); }
    static bool turn_off_stands(const std::string& writes_path) {
        const auto writes = read_lines(writes_path);
        const auto asked = std::find_if(writes.begin(), writes.end(), [](const std::string& w) {
            return w.starts_with("22 ") && w != kCancelWrite;
        });
        return asked != writes.end() &&
               std::find(asked, writes.end(), kCancelWrite) == writes.end();
    }
    bool replug() {
        return ups_.send("unplug\n") && status_shows("state=3") && ups_.send("plug\n");
    }
    // The writes to DelayBeforeShutdown's report that turn the UPS off.
    static std::vector<std::string> turn_off_writes(const std::string& writes_path) {
        std::vector<std::string> out;
        for (const std::string& w : read_lines(writes_path)) {
            if (w.starts_with("22 ") && w != kCancelWrite) {
                out.push_back(w);
            }
        }
        return out;
    }
    bool settings(const std::string& lines) {
        return exchange(paths::privileged_socket(), "SETUP\n" + lines + "\n", "SETUP\n") ==
               "SETUP\nerror_id=1\n\n";
    }

    std::string sim_dir() const { return root_.file("/sim"); }
    std::string calls_path() const { return root_.file("/calls"); }
    std::string writes_path() const { return root_.file("/writes"); }
    std::string pids_path() const { return root_.file("/script-pids"); }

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

// The check that a turn-off stands sees a cancel written after it, as upssim logs writes.
TEST_F(FaultShutdown, ACancelAfterTheTurnOffIsSeen) {
    const std::string planted = root_.file("/planted-writes");
    write_file(planted, "22 16b400\n22 16ffff\n");
    EXPECT_FALSE(turn_off_stands(planted));
    write_file(planted, "22 16ffff\n22 16b400\n");
    EXPECT_TRUE(turn_off_stands(planted));
}

// A UPS whose next set-ups fail (its feature reads fail, as a UPS's may right after it comes
// back on the bus) is tried again after a growing pause until it answers, whichever way it was
// lost and at the daemon's start; then a low battery shuts the computer down.
enum class lost_by { failed_read, leaving_the_bus, start };

class FaultShutdownFailedSetUps : public FaultShutdown,
                                  public ::testing::WithParamInterface<lost_by> {};

TEST_P(FaultShutdownFailedSetUps, TheUpsIsFoundAgainAndShutsTheComputerDown) {
    hook_script("exit 0\n");
    // Three failures: tried again after 1, 2 and 4 seconds, or 2, 4 and 8 when the loss came
    // within the connection's first seconds.
    switch (GetParam()) {
        case lost_by::failed_read:
            ASSERT_TRUE(ups_.send("failsetups 3\nfail\n"));
            break;
        case lost_by::leaving_the_bus:
            ASSERT_TRUE(ups_.send("failsetups 3\nunplug\n"));
            ASSERT_TRUE(status_shows("state=3"));
            ASSERT_TRUE(ups_.send("plug\n"));
            break;
        case lost_by::start:
            daemon_.stop();
            ASSERT_TRUE(ups_.send("failsetups 3\n"));
            ASSERT_TRUE(daemon_.start());
            break;
    }
    ASSERT_TRUE(status_shows("communication_lost=yes"));
    ASSERT_TRUE(status_shows("communication_lost=no", seconds{45}));
    EXPECT_EQ(logged("\tThe UPS does not answer as it is set up: it is tried again after a pause "
                     "that grows while it keeps failing.") +
                  logged("\tThe UPS failed right after connecting: it is tried again after a "
                         "pause that grows while it keeps failing."),
              1u);
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{20}));
    EXPECT_EQ(times_called("hook"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, FaultShutdownFailedSetUps,
                         ::testing::Values(lost_by::failed_read, lost_by::leaving_the_bus,
                                           lost_by::start),
                         [](const auto& info) {
                             switch (info.param) {
                                 case lost_by::failed_read:
                                     return "a_failed_read";
                                 case lost_by::leaving_the_bus:
                                     return "leaving_the_bus";
                                 case lost_by::start:
                                     return "the_start";
                             }
                             return "";
                         });

// A UPS that takes the connection and never answers a report: while the daemon keeps trying it
// on its growing pause, every STATUS is answered promptly (a try that waited on the UPS for
// seconds held the sockets as long). Then a UPS that answers, the same one or a second one
// beside it, is connected and shuts the computer down on a low battery.
enum class answered_by { the_same_ups, a_second_ups };

class FaultShutdownSilentUps : public FaultShutdown,
                               public ::testing::WithParamInterface<answered_by> {};

TEST_P(FaultShutdownSilentUps, TheSocketsAreServedWhileItIsTried) {
    hook_script("exit 0\n");
    ASSERT_TRUE(ups_.send("silent\n"));
    ASSERT_TRUE(replug());
    ASSERT_TRUE(status_shows("communication_lost=yes"));
    // Tries at about 0, 1, 3 and 7 seconds: sampled often enough to meet each one.
    EXPECT_LT(slowest_status(seconds{12}, "communication_lost=yes"), seconds{3})
        << "a generous bound: a try waited 5 s on the UPS before";
    EXPECT_EQ(logged("\tThe UPS does not answer as it is set up: it is tried again after a pause "
                     "that grows while it keeps failing."),
              1u);

    Upssim second;
    Upssim* answering = &ups_;
    if (GetParam() == answered_by::the_same_ups) {
        ASSERT_TRUE(ups_.send("answer\n"));
    } else {
        ASSERT_TRUE(second.start(UPSSIM_PATH, PROFILE_PATH, sim_dir(), {"--name", "second"}));
        answering = &second;
    }
    ASSERT_TRUE(status_shows("communication_lost=no", seconds{45}));
    ASSERT_TRUE(mains_fail_at_low_charge(*answering, 1800));
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{20}));
    EXPECT_EQ(times_called("hook"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, FaultShutdownSilentUps,
                         ::testing::Values(answered_by::the_same_ups, answered_by::a_second_ups),
                         [](const auto& info) {
                             return info.param == answered_by::the_same_ups ? "the_same_ups"
                                                                            : "a_second_ups";
                         });

// A UPS that answers every request a second late (found again so, after leaving the bus) shuts
// the computer down once on a low battery: one script, one shutdown command, its turn-off asked.
TEST_F(FaultShutdown, OneShutdownOnALowBatteryWithASlowUps) {
    hook_script("exit 0\n");
    ASSERT_TRUE(ups_.send("slow 1000\n"));
    ASSERT_TRUE(replug());
    ASSERT_TRUE(status_shows("communication_lost=no", seconds{60}));
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{30}));
    std::this_thread::sleep_for(seconds{3});  // a second trip would have run the script again
    EXPECT_EQ(times_called("hook"), 1u);
    EXPECT_TRUE(shut_down_once());
    EXPECT_TRUE(wait_until([&] { return turn_off_stands(); }, seconds{20}));
}

// A shutdown whose command failed ends with its turn-off: after the mains came back and the UPS
// was found again 32 seconds in, the next trip (on mains) runs the script, and neither it nor a
// replug during it asks the UPS to turn off.
TEST_F(FaultShutdown, AnEndedShutdownLeavesNoTurnOffBehind) {
    ASSERT_TRUE(settings("off_delay_in_shutdown=1\n"));
    const std::string failed_once = root_.file("/failed-once");
    write_file(paths::shutdown_tool(),
               "#!/bin/sh\necho \"shutdown $*\" >> '" + calls_path() + "'\n[ -e '" + failed_once +
                   "' ] && exit 0\ntouch '" + failed_once + "'\nexit 1\n",
               0755);
    hook_script("exit 0\n");
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    ASSERT_TRUE(wait_until([&] { return times_called("shutdown -h now") == 1; }));
    // The turn-off is asked before the script runs; the UPS's answer may come after it.
    ASSERT_TRUE(wait_until([&] { return turn_off_writes(writes_path()).size() == 1u; }));
    ASSERT_TRUE(logged("\tStart to turn off UPS after 60 seconds!") == 1u);

    // Past the point where that turn-off would leave the script no time. The script outlasts a
    // replug, then ends by itself: nothing of it outlives the test.
    hook_script("sleep 12\n");
    std::this_thread::sleep_until(began + seconds{32});
    ASSERT_TRUE(
        ups_.send(std::string{"set "} + kAcPresent + " 1\nset " + kDischarging + " 0\ninput 3\n"));
    ASSERT_TRUE(status_shows("ac_present=yes"));
    ASSERT_TRUE(replug());
    ASSERT_TRUE(wait_until([&] { return times_called("hook") == 2; }));
    ASSERT_TRUE(status_shows("state=0"));
    ASSERT_TRUE(replug());
    ASSERT_TRUE(status_shows("state=0"));
    ASSERT_TRUE(wait_until([&] { return times_called("shutdown -h now") == 2; }, seconds{30}));
    EXPECT_EQ(turn_off_writes(writes_path()).size(), 1u);
    EXPECT_EQ(logged("\tStart to turn off UPS after 60 seconds!"), 1u);
    for (const std::string& line : log_messages(paths::log_file())) {
        EXPECT_EQ(line.find("too soon for the shutdown script"), std::string::npos) << line;
    }
}

// Another UPS (another product and serial) found while the shutdown goes on is not told to turn
// off; the log says so.
TEST_F(FaultShutdown, AnotherUpsFoundDuringTheShutdownIsLeftAlone) {
    hook_script("sleep 12\n");
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    ASSERT_TRUE(wait_until([&] { return times_called("hook") == 1; }));
    ASSERT_TRUE(wait_until([&] { return turn_off_writes(writes_path()).size() == 1u; }));
    ASSERT_TRUE(ups_.send("unplug\n"));
    ASSERT_TRUE(status_shows("state=3"));

    const std::string other_writes = root_.file("/other-writes");
    Upssim other;
    ASSERT_TRUE(other.start(
        UPSSIM_PATH,
        (std::filesystem::path(PROFILE_PATH).parent_path() / "ups-feature-only.json").string(),
        root_.file("/sim"), {"--writes", other_writes}));
    ASSERT_TRUE(status_shows("communication_lost=no"));
    ASSERT_TRUE(wait_until([&] {
        return logged(
                   "\tThis UPS is not the one told to turn off for the shutdown under way: it "
                   "is not asked to.") == 1u;
    }));
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{30}));
    EXPECT_TRUE(turn_off_writes(other_writes).empty());
}

// The UPS that took the turn-off drops off the bus, forgets the turn-off and comes back with
// every string read failing, as a UPS may while it re-enumerates: it is still the unit told to
// turn off, and is asked again for the time left.
TEST_F(FaultShutdown, TheUpsThatTookTheTurnOffIsKnownWhenItsNamesCannotBeRead) {
    hook_script("sleep 12\n");
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    ASSERT_TRUE(wait_until([&] { return times_called("hook") == 1; }));
    ASSERT_TRUE(wait_until([&] { return turn_off_writes(writes_path()).size() == 1u; }));
    ASSERT_TRUE(has_line(status(), "model_name=SIMUPS 1500"));
    ASSERT_TRUE(ups_.send("unplug\n"));
    ASSERT_TRUE(status_shows("state=3"));

    ASSERT_TRUE(ups_.send(std::string{"failstrings 1\nset "} + kShutdownDelay + " -1\nplug\n"));
    ASSERT_TRUE(status_shows("communication_lost=no"));
    EXPECT_TRUE(has_line(status(), "model_name="));  // its names were not read
    EXPECT_TRUE(wait_until([&] { return turn_off_writes(writes_path()).size() == 2u; }));
    EXPECT_EQ(logged("\tThis UPS is not the one told to turn off for the shutdown under way: it "
                     "is not asked to."),
              0u);
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{30}));
    EXPECT_TRUE(turn_off_stands());
}

// A daemon that is stopped ends its script and what the script started, killing after a short
// grace what ignores SIGTERM, and does not go on to shut the computer down. Ctrl-C stops it as
// SIGTERM does.
TEST_F(FaultShutdown, AStoppedDaemonEndsItsScriptAndWhatItStarted) {
    const std::string on_term = "trap 'echo term >> \"" + calls_path() + "\"; exit 0' TERM";
    const struct {
        std::string trap;
        int stop_signal;
    } cases[] = {
        {on_term, SIGTERM},
        {"trap '' TERM", SIGTERM},
        {on_term, SIGINT},
    };
    std::size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap + ", stopped by signal " + std::to_string(c.stop_signal));
        waiting_hook_script(c.trap);
        if (daemon_.pid() <= 0) {
            ASSERT_TRUE(daemon_.start());
        }
        ASSERT_TRUE(mains_fail_at_low_charge(1800));
        ++runs;
        ASSERT_TRUE(wait_until([&] { return script_pids().size() == 2 * runs; }));
        const auto pids = script_pids();
        EXPECT_TRUE(exited_cleanly(daemon_.stop(c.stop_signal)));
        EXPECT_TRUE(all_ended(pids));  // before the daemon exited
        EXPECT_FALSE(std::filesystem::exists(paths::hook_script_group()));
        EXPECT_EQ(log_messages(paths::log_file()).back(), "\tDaemon stops its service.");
    }
    EXPECT_EQ(logged("\tThe daemon stops: the shutdown script and what it started are ended."), 3u);
    EXPECT_EQ(times_called("hook"), 3u);
    EXPECT_EQ(times_called("term"), 2u);  // told first, as a service manager tells it
    const auto all = calls();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(),
                             [](const std::string& c) { return c.starts_with("shutdown "); }));
}

// A daemon killed while its script runs cannot end it: the next one ends it before it runs the
// script again, so that two copies never run side by side.
TEST_F(FaultShutdown, ARestartNeverRunsASecondCopyOfTheScript) {
    waiting_hook_script();
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    ASSERT_TRUE(wait_until([&] {
        return script_pids().size() == 2 && std::filesystem::exists(paths::hook_script_group());
    }));
    const auto first = script_pids();
    daemon_.kill_now();
    ASSERT_FALSE(all_ended(first));
    ASSERT_TRUE(daemon_.start());
    ASSERT_TRUE(wait_until([&] { return script_pids().size() == 4; }, seconds{20}));
    EXPECT_TRUE(all_ended(first));
    EXPECT_EQ(times_called("overlap"), 0u);
    EXPECT_EQ(times_called("unrecorded"), 0u);  // each copy was recorded before it ran
    EXPECT_EQ(logged("\tA shutdown script left running by an earlier daemon is ended."), 1u);
}

// A restart that is itself stopped while it ends the script an earlier daemon left running
// keeps the record, so that the daemon after it still ends that script.
TEST_F(FaultShutdown, TheRecordStaysUntilTheScriptItNamesIsGone) {
    hook_script("trap 'echo term >> \"" + calls_path() + "\"' TERM\necho $$ >> '" + pids_path() +
                "'\nwhile :; do sleep 1; done\n");
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    ASSERT_TRUE(wait_until([&] {
        return !script_pids().empty() && std::filesystem::exists(paths::hook_script_group());
    }));
    const pid_t script = script_pids().front();
    daemon_.kill_now();

    // The script outlives the grace that the next daemon gives it before it listens.
    const auto restarted = runloop::spawn_process({VALMOND_PATH});
    ASSERT_TRUE(restarted.has_value());
    const bool told = wait_until([&] { return times_called("term") == 1; });
    ::kill(*restarted, SIGTERM);
    ASSERT_TRUE(wait_exit(*restarted).has_value());
    ASSERT_TRUE(told);
    ASSERT_FALSE(ended(script));
    EXPECT_TRUE(std::filesystem::exists(paths::hook_script_group()));

    ASSERT_TRUE(daemon_.start());
    EXPECT_TRUE(ended(script));
    EXPECT_EQ(logged("\tA shutdown script left running by an earlier daemon is ended."), 2u);
}

// A record that cannot be written is logged, and the script runs all the same.
TEST_F(FaultShutdown, AScriptThatCannotBeRecordedStillRuns) {
    std::filesystem::create_directory(paths::hook_script_group());
    waiting_hook_script();
    ASSERT_TRUE(mains_fail_at_low_charge(1800));
    ASSERT_TRUE(wait_until([&] { return script_pids().size() == 2; }));
    EXPECT_EQ(logged("\tThe shutdown script cannot be recorded in the run directory (Is a "
                     "directory): it runs all the same."),
              1u);
    const auto pids = script_pids();
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
    EXPECT_TRUE(all_ended(pids));
    EXPECT_TRUE(std::filesystem::is_directory(paths::hook_script_group()));  // not the daemon's
}

// A record that names the daemon's own group (a script that went on to become the daemon) ends
// nothing, and the log says nothing was ended.
TEST_F(FaultShutdown, ARecordOfTheDaemonsOwnGroupEndsNothing) {
    daemon_.stop();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    runloop::UniqueFd read_end{fds[0]};
    const runloop::UniqueFd write_end{fds[1]};
    // A group leader that becomes the daemon once its record is in place.
    const auto leader =
        runloop::spawn_process({"/bin/sh", "-c", "read -r go && exec \"$0\"", VALMOND_PATH},
                               {.stdin_fd = read_end.get(), .own_process_group = true});
    ASSERT_TRUE(leader.has_value());
    read_end.reset();
    const auto stat = runloop::read_process_stat(*leader);
    const auto boot = runloop::boot_id();
    ASSERT_TRUE(stat && boot);
    write_file(
        paths::hook_script_group(),
        std::to_string(*leader) + " " + std::to_string(stat->start_time) + " " + *boot + "\n",
        0600);
    ASSERT_EQ(::write(write_end.get(), "go\n", 3), 3);
    const bool listens = wait_for_listener(paths::user_socket());
    ::kill(*leader, SIGTERM);
    EXPECT_TRUE(exited_cleanly(wait_exit(*leader)));
    ASSERT_TRUE(listens);
    EXPECT_FALSE(std::filesystem::exists(paths::hook_script_group()));
    EXPECT_EQ(logged("\tA shutdown script left running by an earlier daemon is ended."), 0u);
}

// A record left behind that names another process (its pid used again since, or one of another
// boot) ends nothing; the record is dropped.
TEST_F(FaultShutdown, AStaleRecordNeverEndsAnotherProcess) {
    daemon_.stop();
    const auto other = runloop::spawn_process({"/bin/sleep", "1000"}, {.own_process_group = true});
    ASSERT_TRUE(other.has_value());
    const auto stat = runloop::read_process_stat(*other);
    const auto boot = runloop::boot_id();
    ASSERT_TRUE(stat && boot);
    const std::string pid = std::to_string(*other);
    const std::string elsewhere = root_.file("/elsewhere");
    const struct {
        const char* name;
        std::string record;
        bool linked;  // a link at the record's path to a file that holds it
    } cases[] = {
        {"another start time", pid + " " + std::to_string(stat->start_time + 1) + " " + *boot,
         false},
        {"another boot",
         pid + " " + std::to_string(stat->start_time) + " 00000000-0000-0000-0000-000000000000",
         false},
        {"a link", pid + " " + std::to_string(stat->start_time) + " " + *boot, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.linked) {
            write_file(elsewhere, c.record + "\n", 0600);
            std::filesystem::create_symlink(elsewhere, paths::hook_script_group());
        } else {
            write_file(paths::hook_script_group(), c.record + "\n", 0600);
        }
        ASSERT_TRUE(daemon_.start());
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::symlink_status(paths::hook_script_group())));
        EXPECT_TRUE(exited_cleanly(daemon_.stop()));
        EXPECT_FALSE(ended(*other));
    }
    EXPECT_EQ(logged("\tA shutdown script left running by an earlier daemon is ended."), 0u);
    ::kill(*other, SIGKILL);
    runloop::wait_process(*other);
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

// The UPS drops off the bus while its script runs and fails its first set-ups as it comes back:
// it is found again, and the computer is shut down once, whatever the UPS leaves out.
TEST_P(FaultShutdownReducedUps, OneShutdownThroughFailedSetUps) {
    hook_script("sleep 8\n");
    ASSERT_TRUE(ups_.send(mains_fail_at_low_charge_lines()));
    ASSERT_TRUE(wait_until([&] { return times_called("hook") == 1; }));
    ASSERT_TRUE(ups_.send("failsetups 2\nunplug\n"));
    ASSERT_TRUE(status_shows("state=3"));
    ASSERT_TRUE(ups_.send("plug\n"));
    ASSERT_TRUE(status_shows("state=1", seconds{30}));
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{30}));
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

// The UPS drops off the bus while its script runs and comes back answering nothing: the sockets
// are served while it is tried, and once it answers it is found again and the computer is shut
// down once, whatever the UPS leaves out.
TEST_P(FaultShutdownReducedUps, OneShutdownThroughASilentReturn) {
    hook_script("sleep 12\n");
    ASSERT_TRUE(ups_.send(mains_fail_at_low_charge_lines()));
    ASSERT_TRUE(wait_until([&] { return times_called("hook") == 1; }));
    ASSERT_TRUE(ups_.send("unplug\n"));
    ASSERT_TRUE(status_shows("state=3"));
    ASSERT_TRUE(ups_.send("silent\nplug\n"));
    EXPECT_LT(slowest_status(seconds{5}, "state=3"), seconds{3}) << "a generous bound";
    ASSERT_TRUE(ups_.send("answer\n"));
    ASSERT_TRUE(status_shows("state=1", seconds{45}));
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{30}));
    std::this_thread::sleep_for(seconds{3});  // a second trip would have run the script again
    EXPECT_EQ(times_called("hook"), 1u);
    EXPECT_TRUE(shut_down_once());
    EXPECT_TRUE(no_cancel_after_turn_off());
}

// Two UPSes on the bus as the daemon starts, the one it takes first failing every set-up: the
// other is connected within one pause. When it leaves the bus, the failing one is tried alone;
// when it comes back it is found again, and a low battery on it shuts the computer down once.
class FaultShutdownBesideAFailingUps : public FaultShutdownReducedUps {
protected:
    // The socket names in the order the directory lists them, which is the order in which the
    // daemon's plug-in notices report the UPSes; it takes the one reported last first.
    std::vector<std::string> sockets_listed() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_.file("/sim"))) {
            if (entry.path().filename().string().front() != '.') {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
};

TEST_P(FaultShutdownBesideAFailingUps, TheWorkingUpsIsConnectedAndShutsTheComputerDown) {
    hook_script("exit 0\n");
    daemon_.stop();
    Upssim other;
    ASSERT_TRUE(other.start(UPSSIM_PATH, profile(), root_.file("/sim"), {"--name", "other"}));
    const std::vector<std::string> listed = sockets_listed();
    ASSERT_EQ(listed.size(), 2u);
    const bool other_fails = listed.back() == "other.sock";
    Upssim& failing = other_fails ? other : ups_;
    Upssim& working = other_fails ? ups_ : other;
    ASSERT_TRUE(failing.send("failsetups 1000000\n"));
    ASSERT_TRUE(daemon_.start());
    ASSERT_TRUE(status_shows("communication_lost=no", seconds{35}));

    ASSERT_TRUE(working.send("unplug\n"));
    ASSERT_TRUE(status_shows("state=3"));
    ASSERT_TRUE(wait_until([&] { return logged(kSetUpFailing) == 1u; }, seconds{20}));
    ASSERT_TRUE(working.send("plug\n"));
    ASSERT_TRUE(status_shows("communication_lost=no", seconds{35}));

    std::string low = std::string{"set "} + kCapacity + " 5\n";
    std::istringstream ids{GetParam().input_reports};
    for (std::string id; ids >> id;) {
        low += "input " + id + "\n";
    }
    ASSERT_TRUE(working.send(low));
    ASSERT_TRUE(wait_until([&] { return shut_down_once(); }, seconds{20}));
    std::this_thread::sleep_for(seconds{3});  // a second trip would have run the script again
    EXPECT_EQ(times_called("hook"), 1u);
    EXPECT_TRUE(shut_down_once());
}

INSTANTIATE_TEST_SUITE_P(Profiles, FaultShutdownBesideAFailingUps,
                         ::testing::Values(reduced_ups{"ups-complete", "3", true},
                                           reduced_ups{"ups-minimal", "", false}),
                         [](const auto& info) {
                             std::string name = info.param.profile;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace valmon::e2e
