/*
 * Sends SETUP requests through ipc_process_request with a fake or real power-management tool
 * installed. It checks the tool's command lines, the preference files written, daemon_setting
 * afterwards and the log lines. The helpers build a request, form the reply expected for an error
 * id and read threshold and number entries back from the preferences. daemon_setting and the
 * recorded tool calls persist between requests, so each table case resets both first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/src/pmset.h"
#include "daemon/src/protocol.h"
#include "daemon/src/setup.h"
#include "daemon/tests/service_root.h"

namespace valmond::testing {
namespace {

using valmon::daemon_config;

class PmsetRequest : public ServiceRoot {
protected:
    // Wraps the body lines in a SETUP request ending in a blank line and sends it with the third
    // argument set to true.
    static std::string setup(const std::string& body) {
        std::string request = "SETUP\n" + body + "\n\n";
        std::string reply;
        ipc_process_request(request, reply, true);
        return reply;
    }
    // The whole reply to a finished SETUP, carrying only the error id.
    static std::string code(int error_id) {
        return "SETUP\nerror_id=" + std::to_string(error_id) + "\n\n";
    }
    // Each threshold entry under UPSDefaultThresholds keeps Enabled and Value side by side; these
    // helpers read one or the other.
    static std::optional<bool> enabled(const valmon::prefs::Preferences& p, const char* entry) {
        return valmon::prefs::boolean_value(
            p.dictionary("UPSDefaultThresholds").get(entry).get("Enabled"));
    }
    static std::optional<std::int32_t> value(const valmon::prefs::Preferences& p,
                                             const char* entry) {
        return valmon::prefs::int32_value(
            p.dictionary("UPSDefaultThresholds").get(entry).get("Value"));
    }
    static std::optional<std::int32_t> number(const valmon::prefs::Preferences& p, const char* dict,
                                              const char* key) {
        return valmon::prefs::int32_value(p.dictionary(dict).get(key));
    }
};

// The tool's command lines: only groups that a line touched, once each, with the final values,
// in the order low battery, low run time, power outage.
TEST_F(PmsetRequest, CommandLinesBySetupLines) {
    // The fake tool records every call, so the expected command lists compare exactly and in
    // order.
    install_tool(valmon::paths::pmset_tool(), "pmset");
    // Cases: with low battery off, its level goes out as -1; of the two outage thresholds only the
    // last, 6, is sent; off_delay_in_shutdown and alarm touch no tool group, so no command runs;
    // yes is not on, so autorestart is 0.
    const struct {
        std::string body;
        std::vector<std::string> calls;
    } cases[] = {
        {"low_batt_sd_os=on\nlow_batt_sd_os_thr=40", {"pmset -u haltlevel 40"}},
        {"low_batt_sd_os=off\nlow_batt_sd_os_thr=40", {"pmset -u haltlevel -1"}},
        {"off_delay_in_shutdown=3\nalarm=off", {}},
        {"power_outage_sd_os_thr=4\nlow_runtime_sd_os=on\nlow_batt_sd_os_thr=20\n"
         "power_outage_sd_os=on\npower_outage_sd_os_thr=6",
         {"pmset -u haltlevel -1", "pmset -u haltremain 1", "pmset -u haltafter 6"}},
        {"hibernated_in_sleep=on", {"pmset -a hibernatemode 25"}},
        {"hibernated_in_sleep=off", {"pmset -a hibernatemode 0"}},
        {"auto_startup_os=on", {"pmset -u autorestart 1"}},
        {"auto_startup_os=yes", {"pmset -u autorestart 0"}},
        // Nothing in a value reaches a shell.
        {"low_batt_sd_os=on\nlow_batt_sd_os_thr=5;touch /tmp/x", {"pmset -u haltlevel 5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // setting_init resets daemon_setting, so one case's values cannot change the next case's
        // calls.
        setting_init(daemon_setting);
        clear_tool_calls();
        setup(c.body);
        EXPECT_EQ(tool_calls(), c.calls);
    }
}

TEST_F(PmsetRequest, TheRealToolWritesBothFiles) {
    // The real tool writes both the host preferences and the system power-management preferences
    // read below.
    install_real_pmset();
    EXPECT_EQ(setup("low_batt_sd_os=on\nlow_batt_sd_os_thr=40\npower_outage_sd_os=on\n"
                    "power_outage_sd_os_thr=5\nlow_runtime_sd_os=off\nhibernated_in_sleep=on\n"
                    "auto_startup_os=off"),
              code(ERROR_ID_OK));

    const auto host = open_prefs(host_prefs());
    EXPECT_EQ(enabled(host, "UPSShutdownAtLevel"), true);
    EXPECT_EQ(value(host, "UPSShutdownAtLevel"), 40);
    EXPECT_EQ(enabled(host, "UPSShutdownAfterMinutes"), true);
    EXPECT_EQ(value(host, "UPSShutdownAfterMinutes"), 5);
    // low_runtime_sd_os=off is written as a disabled entry, not left out.
    EXPECT_EQ(enabled(host, "UPSShutdownAtMinutesLeft"), false);
    EXPECT_EQ(number(host, "UPS Power", "Hibernate Mode"), 25);
    const auto system = open_prefs(valmon::paths::pm_prefs());
    EXPECT_EQ(number(system, "UPS Power", "Automatic Restart On Power Loss"), 0);

    EXPECT_TRUE(daemon_setting.hibernate_in_sleep);
    EXPECT_FALSE(daemon_setting.auto_startup_os);
    // Each request function logs its name and its result; all five succeed here.
    for (const char* line :
         {"\trequest_low_battery_shutdown_os : true\n",
          "\trequest_low_runtime_shutdown_os : true\n",
          "\trequest_power_outage_shutdown_os : true\n",
          "\trequest_sleep_change_to_hibernate : true\n", "\trequest_auto_startup_os : true\n"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
}

// A change the tool refused is neither kept nor reported as done.
TEST_F(PmsetRequest, AFailingToolFailsTheRequestAndKeepsTheSettings) {
    // The third argument makes the fake tool exit with status 1.
    install_tool(valmon::paths::pmset_tool(), "pmset", 1);
    // A non-default threshold, checked at the end to show a failed call leaves it alone.
    daemon_setting.low_runtime_shutdown_os_threshold = 2;

    EXPECT_EQ(setup("low_batt_sd_os=on\nlow_batt_sd_os_thr=40\nmute_in_shutdown=on"),
              code(ERROR_ID_FAIL));
    EXPECT_FALSE(daemon_setting.low_battery_shutdown_os);
    // The threshold keeps its earlier 30; the requested 40 is dropped along with the enable.
    EXPECT_EQ(daemon_setting.low_battery_shutdown_os_threshold, 30);
    EXPECT_TRUE(daemon_setting.mute_in_shutdown);  // other lines still apply
    EXPECT_TRUE(logged("\trequest_low_battery_shutdown_os : false\n"));

    // Each tool-backed setting fails on its own request and keeps its earlier value.
    EXPECT_EQ(setup("hibernated_in_sleep=on"), code(ERROR_ID_FAIL));
    EXPECT_FALSE(daemon_setting.hibernate_in_sleep);
    EXPECT_EQ(setup("auto_startup_os=off"), code(ERROR_ID_FAIL));
    EXPECT_TRUE(daemon_setting.auto_startup_os);
    EXPECT_TRUE(logged("\trequest_sleep_change_to_hibernate : false\n"));
    EXPECT_TRUE(logged("\trequest_auto_startup_os : false\n"));

    // A missing tool fails the same way.
    std::filesystem::remove(valmon::paths::pmset_tool());
    // Called directly with the tool file gone, the request returns false and threshold 2 stays.
    EXPECT_FALSE(request_low_runtime_shutdown_os(true, 3));
    EXPECT_EQ(daemon_setting.low_runtime_shutdown_os_threshold, 2);
}

// The preferences are the master copy: a reset reads them again instead of announcing defaults.
TEST_F(PmsetRequest, ResetKeepsWhatThePreferencesHold) {
    install_real_pmset();
    ASSERT_EQ(setup("low_batt_sd_os=on\nlow_batt_sd_os_thr=40\nauto_startup_os=off\n"
                    "off_delay_in_shutdown=9"),
              code(ERROR_ID_OK));
    // Start-up adds the entries the readers need beside those pmset wrote.
    init_perference();

    // A reset rereads the preferences, so the tool-backed values stored earlier survive, while
    // off_delay_in_shutdown=9 is not kept and goes back to the daemon_config default.
    EXPECT_EQ(setup("reset"), code(ERROR_ID_OK));
    daemon_config expected;
    expected.auto_startup_os = false;
    expected.low_battery_shutdown_os = true;
    expected.low_battery_shutdown_os_threshold = 40;
    EXPECT_EQ(daemon_setting, expected);
}

}  // namespace
}  // namespace valmond::testing
