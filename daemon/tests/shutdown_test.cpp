#include "daemon/src/shutdown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "daemon/src/events.h"
#include "daemon/src/hook_run.h"
#include "daemon/src/log.h"
#include "daemon/src/reconnect_pause.h"
#include "daemon/tests/service_root.h"

namespace valmond::testing {
namespace {

using std::chrono::seconds;
using Calls = std::vector<std::string>;
using ::testing::IsEmpty;

// The monitor and the shutdown on a virtual clock, with the fake driver and, in place of the hook
// script and the shutdown command, scripts that record their arguments.
class ComputerShutdown : public ServiceRoot {
protected:
    void SetUp() override {
        ServiceRoot::SetUp();
        // Where the running script is recorded; a service daemon makes it before all else.
        std::filesystem::create_directories(valmon::paths::run_dir());
        communicating();
        install_tools();
    }
    // A hook script with its interpreter line and the plain shutdown command; no calls yet.
    void install_tools() const {
        std::filesystem::remove(valmon::paths::upsshutdown_tool());
        install_tool(valmon::paths::shutdown_tool(), "shutdown");
        write_file(valmon::paths::hook_script(),
                   "#!/bin/sh\necho \"hook $*\" >> '" + calls_path() + "'\n", 0755);
        clear_tool_calls();
    }

    static void report_capacity(int percent) {
        valmon::set_status_avail(ups_data.status, valmon::FIELD_BATT_CAPACITY);
        ups_data.status.batt_capacity = percent;
    }
    static void report_runtime(int secs) {
        valmon::set_status_avail(ups_data.status, valmon::FIELD_REMAIN_RUNTIME);
        ups_data.status.remain_runtime = secs;
    }
    static void utility(bool present) { ups_data.status.util_present = present; }

    static void start_monitor() { start_timertask(TIMER_MONITOR_POWER_EVENT, 3.0); }
    // On battery, as the UPS reports a failed utility.
    static void on_battery() {
        utility(false);
        g_utility_failed = true;
        ups_data.status.state = valmon::UPS_STATE_POWER_FAILURE;
    }
    // The UPS unplugged and found again, as the removal and the next connection report it.
    static void replug() {
        note_device_removed();
        onstatus_updated(valmon::FIELD_COMM_LOST, 0, 1);
        onstatus_updated(valmon::FIELD_COMM_LOST, 1, 0);
    }
    // What the UPS says of its turn-off delay at the next connection: counting, or none.
    static void ups_off_delay(int secs) {
        valmon::set_property_avail(ups_data.property, valmon::FIELD_DELAY_BEFOR_SHUTDOWN);
        ups_data.property.delay_befor_shutdown = secs;
    }
    void never_ending_hook_script() const {
        write_file(valmon::paths::hook_script(),
                   "#!/bin/sh\necho hook >> '" + calls_path() + "'\nexec sleep 1000\n", 0755);
    }
    // Past any bound the script has: it is ended, with what it started.
    void end_hook_script() {
        advance(seconds{200});
        EXPECT_TRUE(until([] { return !hook_script_running(); }));
    }
    static std::size_t times(const Calls& calls, const std::string& call) {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // Serves the loop, without moving its clock, until `done` holds: the hook script is a real
    // process that takes real time.
    template <typename Pred>
    bool until(Pred done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            serve();
            std::this_thread::sleep_for(std::chrono::milliseconds{2});
        }
        return true;
    }
    // The computer was shut down: the hook script, then the command.
    bool shut_down() { return calls_once_shut_down() == Calls{"hook ", "shutdown -H now"}; }
    // The tools run so far, once a hook script that runs has ended and the command followed.
    Calls calls_once_shut_down() {
        EXPECT_TRUE(until([] { return !hook_script_running(); }));
        return tool_calls();
    }
    static Calls ups_calls() { return fake_driver().calls; }
    // The requests to turn the UPS off, or to cancel that.
    static Calls turn_off_calls() {
        Calls out;
        for (const std::string& call : fake_driver().calls) {
            if (call.starts_with("sleep ") || call.starts_with("shutdown ")) {
                out.push_back(call);
            }
        }
        return out;
    }
};

TEST_F(ComputerShutdown, ThresholdsTripOnlyOnReportedValues) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool trips;
    } cases[] = {
        {"charge below the threshold",
         [] {
             daemon_setting.low_battery_shutdown_os = true;
             report_capacity(29);
         },
         true},
        {"charge at the threshold",
         [] {
             daemon_setting.low_battery_shutdown_os = true;
             report_capacity(30);
         },
         false},
        {"no charge at all",
         [] {
             daemon_setting.low_battery_shutdown_os = true;
             daemon_setting.low_battery_shutdown_os_threshold = 0;
             report_capacity(0);
         },
         true},
        {"charge not reported yet", [] { daemon_setting.low_battery_shutdown_os = true; }, false},
        {"charge below, option off", [] { report_capacity(5); }, false},
        {"run time 2 whole minutes under 3",
         [] {
             daemon_setting.low_runtime_shutdown_os = true;
             daemon_setting.low_runtime_shutdown_os_threshold = 3;
             report_runtime(179);
         },
         true},
        {"run time 3 whole minutes",
         [] {
             daemon_setting.low_runtime_shutdown_os = true;
             daemon_setting.low_runtime_shutdown_os_threshold = 3;
             report_runtime(180);
         },
         false},
        {"run time not reported yet", [] { daemon_setting.low_runtime_shutdown_os = true; }, false},
        {"communication lost",
         [] {
             daemon_setting.low_battery_shutdown_os = true;
             report_capacity(0);
             ups_data.status.comm_lost = true;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setting_init(daemon_setting);
        ups_data.status = valmon::ups_status{};
        communicating();
        clear_tool_calls();
        c.arrange();
        start_monitor();
        advance(seconds{9});
        EXPECT_EQ(shut_down(), c.trips);
        // Once tripped, the check is over until the next connection.
        EXPECT_EQ(is_timertask_running(TIMER_MONITOR_POWER_EVENT), !c.trips);
        stop_timertask(TIMER_MONITOR_POWER_EVENT);
    }
}

TEST_F(ComputerShutdown, OutageCountsFromTheFirstCheckWithoutUtility) {
    daemon_setting.power_outage_shutdown_os = true;
    daemon_setting.auto_startup_os = false;
    start_monitor();
    advance(seconds{1});  // a check at once, with utility

    utility(false);
    advance(seconds{2});  // the check at 3 s starts the clock
    advance(seconds{30});
    utility(true);  // back before a minute: the clock is cleared
    advance(seconds{3});
    utility(false);
    advance(seconds{3});  // 39 s: a new outage starts
    advance(seconds{57});
    EXPECT_TRUE(tool_calls().empty());
    advance(seconds{3});  // 99 s: a minute since 39 s
    EXPECT_EQ(calls_once_shut_down(), (Calls{"hook ", "shutdown -h now"}));
    EXPECT_FALSE(is_timertask_running(TIMER_MONITOR_POWER_EVENT));
}

TEST_F(ComputerShutdown, LowBatteryOnUtilityLeavesTheUpsAlone) {
    daemon_setting.low_battery_shutdown_os = true;
    report_capacity(10);
    start_monitor();
    serve();
    EXPECT_TRUE(shut_down());
    EXPECT_TRUE(ups_calls().empty());
}

TEST_F(ComputerShutdown, AfterAUtilityFailureTheUpsIsToldToTurnOff) {
    daemon_setting.power_outage_shutdown_os = true;
    g_utility_failed = true;
    utility(false);
    start_monitor();
    advance(seconds{63});
    EXPECT_EQ(ups_calls(), (Calls{"feature_available 0", "sleep 180"}));
    EXPECT_TRUE(logged("\tStart to turn off UPS after 180 seconds!\n"));
    EXPECT_TRUE(shut_down());
}

TEST_F(ComputerShutdown, UpsTurnOffBySettings) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool utility_present;
        Calls calls;
    } cases[] = {
        {"restart with the power: sleep", nullptr, false, {"sleep 180"}},
        {"on utility: shutdown", nullptr, true, {"shutdown 180"}},
        {"no computer restart: shutdown",
         [] { daemon_setting.auto_startup_os = false; },
         false,
         {"shutdown 180"}},
        {"UPS restart only: sleep",
         [] {
             daemon_setting.auto_startup_os = false;
             daemon_setting.auto_off_in_shutdown = false;
         },
         false,
         {"sleep 180"}},
        {"nothing asked",
         [] {
             daemon_setting.auto_startup_os = false;
             daemon_setting.auto_off_in_shutdown = false;
             daemon_setting.auto_restart = false;
         },
         false,
         {}},
        {"alarm only while the computer runs: off",
         [] { daemon_setting.alarm = valmon::ALARM_ON_SOMETIME; },
         true,
         {"alarm_ctrl 1", "shutdown 180"}},
        {"muted on battery",
         [] {
             daemon_setting.mute_in_shutdown = true;
             daemon_setting.off_delay_in_shutdown = 5;
         },
         false,
         {"alarm_ctrl 3", "sleep 300"}},
        {"not muted on utility",
         [] { daemon_setting.mute_in_shutdown = true; },
         true,
         {"shutdown 180"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setting_init(daemon_setting);
        utility(c.utility_present);
        fake_driver().calls.clear();
        clear_log();
        if (c.arrange) {
            c.arrange();
        }
        process_shutdown();
        Calls expected{"feature_available 0"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(ups_calls(), expected);
        EXPECT_EQ(log_messages().size(), c.calls.empty() ? 0u : 1u);
    }

    // A UPS that cannot take the delay is left alone.
    fake_driver().calls.clear();
    fake_driver().failing.insert("feature_available");
    process_shutdown();
    EXPECT_EQ(ups_calls(), Calls{"feature_available 0"});
}

TEST_F(ComputerShutdown, HookScriptThenTheShutdownCommand) {
    const std::string upsshutdown = valmon::paths::upsshutdown_tool();
    const struct {
        const char* name;
        std::function<void()> arrange;
        Calls calls;
    } cases[] = {
        {"halt, and the UPS cuts the power", nullptr, {"hook ", "shutdown -H now"}},
        {"power off", [] { daemon_setting.auto_startup_os = false; }, {"hook ", "shutdown -h now"}},
        {"a script without an interpreter line runs in the shell",
         [this] {
             write_file(valmon::paths::hook_script(), "echo \"sh $0\" >> '" + calls_path() + "'\n",
                        0644);
         },
         {"sh /dev/fd/3", "shutdown -H now"}},
        {"no script",
         [] { std::filesystem::remove(valmon::paths::hook_script()); },
         {"shutdown -H now"}},
        {"the UPS-aware tool, waiting for the UPS",
         [&] { install_tool(upsshutdown, "upsshutdown"); },
         {"hook ", "upsshutdown WaitForUPS"}},
        {"the UPS-aware tool",
         [&] {
             install_tool(upsshutdown, "upsshutdown");
             daemon_setting.auto_startup_os = false;
         },
         {"hook ", "upsshutdown "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setting_init(daemon_setting);
        install_tools();
        if (c.arrange) {
            c.arrange();
        }
        EXPECT_TRUE(process_shutdown_os());
        EXPECT_EQ(calls_once_shut_down(), c.calls);
    }

    // The command's failure is reported when it runs at once, for want of a script.
    install_tools();
    std::filesystem::remove(valmon::paths::hook_script());
    install_tool(valmon::paths::shutdown_tool(), "shutdown", 1);
    EXPECT_FALSE(process_shutdown_os());
    std::filesystem::remove(valmon::paths::shutdown_tool());
    EXPECT_FALSE(process_shutdown_os());
}

// Root runs the script: one that someone else could have changed is passed over, with a word in
// the log, and the computer is shut down all the same.
TEST_F(ComputerShutdown, AHookScriptThatOthersCouldChangeIsNotRun) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "only root may give files away";
    }
    const std::string script = valmon::paths::hook_script();
    const std::string dir = valmon::paths::config_dir();
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"owned by another user", [&] { ASSERT_EQ(::chown(script.c_str(), 65534, 0), 0); }},
        {"writable by a group not root's",
         [&] {
             ASSERT_EQ(::chown(script.c_str(), 0, 65534), 0);
             ASSERT_EQ(::chmod(script.c_str(), 0775), 0);
         }},
        {"writable by others", [&] { ASSERT_EQ(::chmod(script.c_str(), 0757), 0); }},
        {"in a directory others may write in", [&] { ASSERT_EQ(::chmod(dir.c_str(), 0777), 0); }},
        {"in a directory of another user's", [&] { ASSERT_EQ(::chown(dir.c_str(), 65534, 0), 0); }},
        {"in a directory a group not root's may write in",
         [&] {
             ASSERT_EQ(::chown(dir.c_str(), 0, 65534), 0);
             ASSERT_EQ(::chmod(dir.c_str(), 0775), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        install_tools();
        clear_log();
        c.arrange();
        EXPECT_TRUE(process_shutdown_os());
        EXPECT_EQ(tool_calls(), Calls{"shutdown -H now"});
        EXPECT_TRUE(logged("\tThe shutdown script is not root's alone: it is not run.\n"));
    }

    // Root's group is root's: a script and directory it may write in are root's alone.
    std::filesystem::remove_all(dir);
    install_tools();
    clear_log();
    ASSERT_EQ(::chmod(script.c_str(), 0775), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0775), 0);
    EXPECT_TRUE(process_shutdown_os());
    EXPECT_TRUE(shut_down());
}

// A script that never ends holds neither the loop nor the shutdown: it is ended after three
// minutes, or sooner when the battery would not last that long.
TEST_F(ComputerShutdown, AHookScriptThatNeverEndsIsEndedAndTheShutdownGoesOn) {
    const struct {
        const char* name;
        int runtime;  // seconds the UPS reports left; 0: not reported
        seconds bound;
    } cases[] = {{"no run time reported", 0, seconds{180}},
                 {"ten minutes left", 600, seconds{180}},
                 {"a minute left", 60, seconds{30}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install_tools();
        clear_log();
        ups_data.status = valmon::ups_status{};
        communicating();
        if (c.runtime > 0) {
            report_runtime(c.runtime);
        }
        const std::string pid_file = root_.file("/hook.pid");
        write_file(valmon::paths::hook_script(),
                   "#!/bin/sh\necho $$ > '" + pid_file + "'\necho hook >> '" + calls_path() +
                       "'\nexec sleep 30\n",
                   0755);

        process_shutdown_os();  // returns while the script runs
        ASSERT_TRUE(until([&] { return tool_calls() == Calls{"hook"}; }));
        const std::string proc = "/proc/" + read_lines(pid_file).front();
        advance(c.bound - seconds{1});
        EXPECT_EQ(tool_calls(), Calls{"hook"});
        advance(seconds{1});
        EXPECT_TRUE(until([&] { return tool_calls() == Calls{"hook", "shutdown -H now"}; }));
        // Reaped by the loop: the end of a script it gave up on is not reported again.
        EXPECT_TRUE(until([&] { return !std::filesystem::exists(proc); }));
        EXPECT_EQ(log_messages(),
                  (std::vector<std::string>{"\tThe shutdown script has not ended in " +
                                                std::to_string(c.bound.count()) +
                                                " seconds: it is ended.\n",
                                            "\tThe computer is shut down without the script.\n"}));
    }
}

// The UPS was told to turn its output off after its delay, and its clock runs from then on: the
// computer's shutdown begins while a third of the delay, and at least 30 seconds, is left. A
// script that would run past that is ended; a delay that leaves no time runs no script.
TEST_F(ComputerShutdown, TheHookScriptEndsInTimeForTheUpsTurnOff) {
    const struct {
        seconds delay;
        bool hook_ends;
        seconds started_after;  // when the shutdown command runs, after the turn-off request
    } cases[] = {
        {seconds{30}, false, seconds{0}},    {seconds{30}, true, seconds{0}},
        {seconds{60}, false, seconds{30}},   {seconds{60}, true, seconds{0}},
        {seconds{180}, false, seconds{120}}, {seconds{180}, true, seconds{0}},
        {seconds{600}, false, seconds{180}}, {seconds{600}, true, seconds{0}},
    };
    for (const auto& c : cases) {
        const seconds delay = c.delay;
        const seconds margin = std::max(delay / 3, seconds{30});
        SCOPED_TRACE(std::to_string(delay.count()) + " s, " +
                     (c.hook_ends ? "a script that ends" : "a script that never ends"));
        reset_power_event_monitor();
        fake_driver().calls.clear();
        clear_log();
        install_tools();
        write_file(valmon::paths::hook_script(),
                   "#!/bin/sh\necho hook >> '" + calls_path() + "'\n" +
                       (c.hook_ends ? "" : "exec sleep 1000\n"),
                   0755);
        utility(false);
        ASSERT_TRUE(request_ups_turn_off(static_cast<std::int32_t>(delay.count())));
        EXPECT_EQ(ups_calls(), Calls{"sleep " + std::to_string(delay.count())});
        const auto requested = loop_.clock().now();
        process_shutdown_os();

        const bool script_runs = delay > margin;
        if (script_runs) {
            ASSERT_TRUE(until([&] { return !tool_calls().empty(); }));
        }
        if (c.hook_ends) {
            ASSERT_TRUE(until([] { return !hook_script_running(); }));
        }
        while (tool_calls().size() < (script_runs ? 2u : 1u) &&
               loop_.clock().now() - requested < delay) {
            advance(seconds{1});
        }
        ASSERT_FALSE(tool_calls().empty());
        EXPECT_EQ(tool_calls().back(), "shutdown -H now");
        const auto started = std::chrono::duration_cast<seconds>(loop_.clock().now() - requested);
        EXPECT_EQ(started, c.started_after);
        EXPECT_LE(started, std::max(seconds{0}, delay - margin));
        EXPECT_EQ(logged("\tThe UPS turns off in " + std::to_string(delay.count()) +
                         " seconds, too soon for the shutdown script: it is not run.\n"),
                  !script_runs);
        EXPECT_EQ(logged("\tThe computer is shut down without the script.\n"),
                  script_runs && !c.hook_ends);
        advance(seconds{180});  // no script is left running, whatever happened
    }
}

// A script that is ended takes with it what it started.
TEST_F(ComputerShutdown, AHookScriptThatIsEndedLeavesNothingBehind) {
    const std::string child_pid = root_.file("/child.pid");
    write_file(valmon::paths::hook_script(),
               "#!/bin/sh\nsleep 1000 &\necho $! > '" + child_pid + "'\nwait\n", 0755);
    process_shutdown_os();
    ASSERT_TRUE(until([&] { return read_lines(child_pid).size() == 1; }));
    const pid_t child = std::stoi(read_lines(child_pid).front());

    advance(seconds{180});
    EXPECT_TRUE(until([] { return !hook_script_running(); }));
    const auto gone = [child] {
        const auto stat = read_lines("/proc/" + std::to_string(child) + "/stat");
        // Gone, or a zombie waiting for whoever inherited it.
        return stat.empty() || stat.front().find(") Z ") != std::string::npos;
    };
    EXPECT_TRUE(until(gone));
    if (!gone()) {
        ::kill(child, SIGKILL);
    }
}

// The UPS drops and comes back while the shutdown goes on, every 8 seconds: one script, ended at
// its bound, the computer's shutdown once, no second trip, and the UPS's turn-off never
// cancelled (asked again, for the time left, only when the UPS no longer counts down).
TEST_F(ComputerShutdown, AShutdownUnderWayOutlastsReconnections) {
    for (const bool ups_keeps_count : {true, false}) {
        SCOPED_TRACE(ups_keeps_count ? "the UPS goes on counting" : "the UPS lost its count");
        reset_power_event_monitor();
        fake_driver().calls.clear();
        clear_log();
        install_tools();
        never_ending_hook_script();
        daemon_setting.low_battery_shutdown_os = true;
        report_capacity(5);
        on_battery();
        ups_off_delay(ups_keeps_count ? 170 : -1);

        start_monitor();
        serve();
        ASSERT_TRUE(until([&] { return tool_calls() == Calls{"hook"}; }));
        EXPECT_EQ(ups_calls(), (Calls{"feature_available 0", "sleep 180"}));
        fake_driver().calls.clear();
        // The turn-off leaves the script 180 - 60 seconds.
        for (int round = 1; round <= 20; ++round) {
            advance(seconds{8});
            replug();
            serve();
        }
        EXPECT_TRUE(until([&] { return tool_calls().size() == 2; }));
        EXPECT_EQ(tool_calls(), (Calls{"hook", "shutdown -H now"}));
        EXPECT_TRUE(logged("\tThe shutdown script has not ended in 120 seconds: it is ended.\n"));
        EXPECT_FALSE(is_timertask_running(TIMER_MONITOR_POWER_EVENT));
        EXPECT_TRUE(shutdown_in_progress());
        const Calls calls = ups_calls();
        const auto asked_again = std::count_if(calls.begin(), calls.end(), [](const auto& call) {
            return call.starts_with("sleep ");
        });
        EXPECT_EQ(asked_again, ups_keeps_count ? 0 : 20);
        EXPECT_EQ(times(calls, "sleep 172"), ups_keeps_count ? 0u : 1u);
        EXPECT_EQ(times(calls, "shutdown -1"), 0u);
        reset_hook_script_run();
    }
}

// A shutdown command that failed ends the shutdown: the next connection brings the check back.
TEST_F(ComputerShutdown, AFailedShutdownCommandEndsTheShutdown) {
    std::filesystem::remove(valmon::paths::hook_script());
    install_tool(valmon::paths::shutdown_tool(), "shutdown", 1);
    daemon_setting.low_battery_shutdown_os = true;
    report_capacity(5);
    start_monitor();
    serve();
    EXPECT_EQ(tool_calls(), Calls{"shutdown -H now"});
    EXPECT_FALSE(shutdown_in_progress());
    replug();
    serve();
    EXPECT_EQ(tool_calls(), (Calls{"shutdown -H now", "shutdown -H now"}));
}

// A shutdown whose command failed ends with its UPS turn-off: cancelled at the next connection
// and forgotten, so that the next trip, on mains, gives the script its time and never asks the
// UPS to turn off, however often the UPS is found again.
TEST_F(ComputerShutdown, AnEndedShutdownLeavesNoTurnOffBehind) {
    install_tool(valmon::paths::shutdown_tool(), "shutdown", 1);
    daemon_setting.low_battery_shutdown_os = true;
    daemon_setting.off_delay_in_shutdown = 1;
    report_capacity(5);
    on_battery();
    start_monitor();
    serve();
    EXPECT_EQ(calls_once_shut_down(), (Calls{"hook ", "shutdown -H now"}));
    EXPECT_FALSE(shutdown_in_progress());
    EXPECT_EQ(ups_calls(), (Calls{"feature_available 0", "sleep 60"}));

    // The mains come back, the battery stays low, and the UPS is found again 38 seconds in.
    install_tool(valmon::paths::shutdown_tool(), "shutdown");
    never_ending_hook_script();
    clear_tool_calls();
    fake_driver().calls.clear();
    clear_log();
    advance(seconds{38});
    utility(true);
    g_utility_failed = false;
    ups_data.status.state = valmon::UPS_STATE_NORMAL;
    ups_off_delay(-1);
    replug();
    serve();
    ASSERT_TRUE(until([&] { return tool_calls() == Calls{"hook"}; }));
    EXPECT_TRUE(shutdown_in_progress());
    for (int round = 0; round < 3; ++round) {
        advance(seconds{4});
        replug();
        serve();
    }
    for (const std::string& call : turn_off_calls()) {
        EXPECT_EQ(call, "shutdown -1");
    }
    for (const std::string& line : log_messages()) {
        EXPECT_EQ(line.find("Start to turn off UPS"), std::string::npos) << line;
        EXPECT_EQ(line.find("too soon for the shutdown script"), std::string::npos) << line;
    }
    end_hook_script();
}

// Only the unit that took the turn-off is asked again for the time left; another UPS found while
// the shutdown goes on is left alone, and the log says so.
TEST_F(ComputerShutdown, OnlyTheUpsThatTookTheTurnOffIsAskedAgain) {
    fake_driver().identity = "0764:0501\nUPS A\nSN-A";
    never_ending_hook_script();
    daemon_setting.low_battery_shutdown_os = true;
    report_capacity(5);
    on_battery();
    start_monitor();
    serve();
    ASSERT_TRUE(until([&] { return tool_calls() == Calls{"hook"}; }));
    fake_driver().calls.clear();

    fake_driver().identity = "0665:5161\nUPS B\nSN-B";
    ups_off_delay(-1);
    advance(seconds{8});
    replug();
    serve();
    EXPECT_THAT(turn_off_calls(), IsEmpty());
    EXPECT_TRUE(
        logged("\tThis UPS is not the one told to turn off for the shutdown under way: it "
               "is not asked to.\n"));

    fake_driver().identity = "0764:0501\nUPS A\nSN-A";
    fake_driver().calls.clear();
    advance(seconds{8});
    replug();
    serve();
    EXPECT_EQ(turn_off_calls(), Calls{"sleep 164"});
    fake_driver().identity.clear();
    end_hook_script();
}

// The outage goes on through a reconnection: a minute's outage trips a minute after it began.
TEST_F(ComputerShutdown, AnOutageGoesOnCountingThroughAReconnection) {
    daemon_setting.power_outage_shutdown_os = true;
    on_battery();
    const auto began = loop_.clock().now();
    start_monitor();
    serve();  // the first check starts the clock
    advance(seconds{5});
    replug();
    while (tool_calls().empty() && loop_.clock().now() - began < seconds{200}) {
        advance(seconds{1});
        until([] { return !hook_script_running(); });
    }
    const auto tripped = loop_.clock().now() - began;
    EXPECT_GE(tripped, seconds{60});
    EXPECT_LE(tripped, seconds{63});
    EXPECT_TRUE(shut_down());
}

// A turn-off the UPS was never told leaves the script its usual time: a delay that a 32-bit count
// of seconds cannot hold, a negative one, or one the UPS refused.
TEST_F(ComputerShutdown, ATurnOffTheUpsDidNotTakeLeavesTheScriptItsTime) {
    const struct {
        const char* name;
        std::int32_t minutes;
        bool refused;
        bool out_of_range;
    } cases[] = {
        {"wraps to 44 seconds", 71582789, false, true},
        {"wraps past the sign", 35791395, false, true},
        {"the largest", 2147483647, false, true},
        {"negative", -1, false, true},
        {"refused by the UPS", 3, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_power_event_monitor();
        fake_driver().calls.clear();
        fake_driver().failing.clear();
        clear_log();
        install_tools();
        never_ending_hook_script();
        on_battery();
        daemon_setting.off_delay_in_shutdown = c.minutes;
        if (c.refused) {
            fake_driver().failing.insert("sleep");
        }
        process_shutdown();
        EXPECT_EQ(ups_calls().size(), c.refused ? 2u : 1u);
        EXPECT_EQ(logged("\tThe settings of UPS shutdown time is " +
                         std::string{get_time_str(std::int64_t{c.minutes} * 60).data()} +
                         " which is out of this UPS specification. The UPS will not be turned "
                         "off.\n"),
                  c.out_of_range);
        for (const std::string& line : log_messages()) {
            EXPECT_EQ(line.find("Start to turn off UPS"), std::string::npos) << line;
        }

        process_shutdown_os();
        ASSERT_TRUE(until([&] { return tool_calls() == Calls{"hook"}; }));
        advance(seconds{179});
        EXPECT_EQ(tool_calls(), Calls{"hook"});
        advance(seconds{1});
        EXPECT_TRUE(until([&] { return tool_calls() == Calls{"hook", "shutdown -H now"}; }));
    }
}

// A script that cannot start says why in one line, naming what it found, and the computer is
// shut down without it.
TEST_F(ComputerShutdown, AHookScriptThatCannotStartSaysWhy) {
    using namespace std::string_literals;
    const std::string script = valmon::paths::hook_script();
    const std::string dir = root_.file("/opt");
    const std::string sh = dir + "/sh";  // the interpreter, for the cases that plant one
    const std::string run_by_sh = "#!" + sh + "\nexit 0\n";
    const std::string sh_named = "its interpreter \"" + sh + "\" ";
    const struct {
        const char* name;
        std::string text;  // the script, when not empty
        mode_t mode;
        std::function<void()> plant;  // what else is put in place
        std::string reason;
    } cases[] = {
        {"no x bits", "#!/bin/sh\nexit 0\n", 0644, nullptr,
         "it is not executable (its mode lacks the x bits)"},
        {"a missing interpreter", "#!/nonexistent/sh -e\nexit 0\n", 0755, nullptr,
         "its interpreter \"/nonexistent/sh\" is missing"},
        {"CR LF line ends", "#!/bin/sh\r\nexit 0\r\n", 0755, nullptr,
         "its \"#!\" line ends in CR LF"},
        {"a NUL that starts the #! line", "#!\0/bin/sh\nexit 0\n"s, 0755, nullptr,
         "its \"#!\" line names no interpreter"},
        {"a blank #! line", "#! \t\nexit 0\n", 0755, nullptr,
         "its \"#!\" line names no interpreter"},
        {"an interpreter that is a directory", run_by_sh, 0755,
         [&] { std::filesystem::create_directory(sh); }, sh_named + "is not an executable file"},
        {"an interpreter without x bits", run_by_sh, 0755,
         [&] { write_file(sh, "#!/bin/sh\n", 0644); }, sh_named + "is not an executable file"},
        {"an interpreter that is no program", run_by_sh, 0755,
         [&] { write_file(sh, "\x01\x02 no program\n", 0755); },
         sh_named + "cannot be run: " + std::strerror(ENOEXEC)},
        {"an interpreter whose own interpreter is missing", run_by_sh, 0755,
         [&] { write_file(sh, "#!/nonexistent/sh\n", 0755); },
         sh_named + "cannot be run: " + std::strerror(ENOENT)},
        {"a FIFO", "", 0, [&] { ::mkfifo(script.c_str(), 0755); },
         "it is a FIFO, not a regular file"},
        {"a directory", "", 0, [&] { std::filesystem::create_directory(script); },
         "it is a directory, not a regular file"},
        {"a link to a good script", "", 0,
         [&] {
             write_file(sh, "#!/bin/sh\nexit 0\n", 0755);
             std::filesystem::create_symlink(sh, script);
         },
         "it is a symbolic link, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(script);
        install_tools();
        std::filesystem::remove(script);
        clear_log();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        if (!c.text.empty()) {
            write_file(script, c.text, c.mode);
        }
        if (c.plant) {
            c.plant();
        }
        process_shutdown_os();
        EXPECT_EQ(calls_once_shut_down(), Calls{"shutdown -H now"});
        EXPECT_EQ(log_messages(),
                  std::vector<std::string>{"\tThe shutdown script cannot be run (" + c.reason +
                                           "): the computer is shut down without it.\n"});
        EXPECT_FALSE(std::filesystem::exists(valmon::paths::hook_script_group()));
    }
}

// A script that fails at once changes nothing but is named, once, in the log.
TEST_F(ComputerShutdown, AHookScriptThatFailsIsLogged) {
    const struct {
        const char* text;
        std::vector<std::string> log;
    } cases[] = {
        {"#!/bin/sh\nexit 0\n", {}},
        {"#!/bin/sh\nexit 3\n", {"\tThe shutdown script ended with status 3.\n"}},
        // The shell takes the CR for an option of its own.
        {"#!/bin/sh -e\r\nexit 0\r\n", {"\tThe shutdown script ended with status 2.\n"}},
        {"#!/bin/sh\nkill -TERM $$\n", {"\tThe shutdown script was ended by signal 15.\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        install_tools();
        clear_log();
        write_file(valmon::paths::hook_script(), c.text, 0755);
        EXPECT_TRUE(process_shutdown_os());
        EXPECT_EQ(calls_once_shut_down(), Calls{"shutdown -H now"});
        EXPECT_EQ(log_messages(), c.log);
    }
}

}  // namespace
}  // namespace valmond::testing
