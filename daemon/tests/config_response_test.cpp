/*
 * Checks the text replies the daemon builds for CONFIG, CONFIG_PUSH and VERSION requests. Each
 * test sets fields of the shared daemon_setting, sends a request through ipc_process_request using
 * the ask helper, and compares the whole reply. The fixture turns alone mode off and reinitialises
 * daemon_setting before and after every test, so no test sees another's values. A config reply is
 * the command line, then one key=value row per setting in a fixed order, then an empty line.
 */
#include "daemon/src/config_response.h"

#include <gtest/gtest.h>

#include <string>

#include "daemon/src/config.h"
#include "daemon/src/protocol.h"
#include "daemon/src/run_mode.h"
#include "tests/support/scoped_root.h"

namespace valmond {
namespace {

// Reply body for the defaults outside alone mode: fifteen rows in the order the daemon writes
// them, then the empty line that ends the message. off_delay_in_shutdown is in whole minutes, so
// the 3 here appears as 180 seconds in the configuration file.
constexpr const char* kDefaultBody =
    "alarm=on\n"
    "auto_off_in_shutdown=on\n"
    "off_delay_in_shutdown=3\n"
    "mute_in_shutdown=off\n"
    "auto_restart=on\n"
    "force_reboot=on\n"
    "hibernate_in_sleep=off\n"
    "auto_startup_os=on\n"
    "show_sd_os_option=on\n"
    "low_batt_sd_os=off\n"
    "low_batt_sd_os_thr=30\n"
    "low_runtime_sd_os=off\n"
    "low_runtime_sd_os_thr=1\n"
    "power_outage_sd_os=off\n"
    "power_outage_sd_os_thr=1\n"
    "\n";

// Both outputs of one request: whether ipc_process_request accepted it, and the reply text it
// produced.
struct exchange {
    bool result;
    std::string reply;
};

class ConfigResponseTest : public ::testing::Test {
protected:
    // Alone mode changes what setting_init fills in, so it is switched off before the settings are
    // reset.
    void SetUp() override {
        set_alone_mode(false);
        setting_init(daemon_setting);
    }
    // Repeats the reset so that code running after this suite finds default settings in the shared
    // daemon_setting.
    void TearDown() override {
        set_alone_mode(false);
        setting_init(daemon_setting);
    }

    // Passes a mutable copy of the request, so the caller's string stays as it was, and keeps both
    // the boolean result and the reply.
    static exchange ask(const std::string& request, bool privileged = false) {
        std::string text = request;
        exchange out;
        out.result = ipc_process_request(text, out.reply, privileged);
        return out;
    }

private:
    valmon::test_support::ScopedRoot root_{"config_response_test"};
};

TEST_F(ConfigResponseTest, ConfigAfterStartWithoutFileHoldsTheDefaults) {
    // The alarm is moved off its default first, so the test shows that restoring without a file
    // puts it back to the default instead of leaving the old value.
    daemon_setting.alarm = valmon::ALARM_OFF;
    restore_daemon_settings(daemon_setting);
    const exchange e = ask("CONFIG\n\n");
    EXPECT_TRUE(e.result);
    EXPECT_EQ(e.reply, std::string{"CONFIG\n"} + kDefaultBody);
}

// Every value differs from its default, so two fields written under each other's keys would show
// up as a mismatch.
TEST_F(ConfigResponseTest, EverySettingLandsInItsOwnRow) {
    valmon::daemon_config& s = daemon_setting;
    s.alarm = valmon::ALARM_ON_SOMETIME;
    s.auto_off_in_shutdown = false;
    s.off_delay_in_shutdown = 30;
    s.mute_in_shutdown = true;
    s.auto_restart = false;
    s.force_reboot = false;
    s.hibernate_in_sleep = true;
    s.auto_startup_os = false;
    s.show_shutdown_os_option = false;
    s.low_battery_shutdown_os = true;
    s.low_battery_shutdown_os_threshold = 45;
    s.low_runtime_shutdown_os = true;
    s.low_runtime_shutdown_os_threshold = 7;
    s.power_outage_shutdown_os = true;
    s.power_outage_shutdown_os_threshold = -2;
    EXPECT_EQ(ask("CONFIG\n\n").reply,
              "CONFIG\n"
              "alarm=on_sometime\n"
              "auto_off_in_shutdown=off\n"
              "off_delay_in_shutdown=30\n"
              "mute_in_shutdown=on\n"
              "auto_restart=off\n"
              "force_reboot=off\n"
              "hibernate_in_sleep=on\n"
              "auto_startup_os=off\n"
              "show_sd_os_option=off\n"
              "low_batt_sd_os=on\n"
              "low_batt_sd_os_thr=45\n"
              "low_runtime_sd_os=on\n"
              "low_runtime_sd_os_thr=7\n"
              "power_outage_sd_os=on\n"
              "power_outage_sd_os_thr=-2\n"
              "\n");
}

TEST_F(ConfigResponseTest, AlarmWords) {
    const struct {
        int alarm;
        const char* line;
    } cases[] = {
        {1, "alarm=off\n"},         {2, "alarm=on\n"}, {3, "alarm=mute\n"},
        {4, "alarm=on_sometime\n"}, {0, "alarm=\n"},   {5, "alarm=\n"},
    };
    for (const auto& c : cases) {
        daemon_setting.alarm = c.alarm;
        const std::string reply = ask("CONFIG\n\n").reply;
        // The search starts at 7, just past "CONFIG\n", so the substring is the command line plus
        // the alarm row that follows it.
        EXPECT_EQ(reply.substr(0, reply.find('\n', 7) + 1), std::string{"CONFIG\n"} + c.line)
            << c.alarm;
    }
}

// Whether the push is requested as CONFIG_PUSH or sent unprompted through ipc_process_push with
// NOTICE_CONFIG, its body equals the CONFIG body and only the first line differs.
TEST_F(ConfigResponseTest, ConfigPushDiffersOnlyInItsName) {
    EXPECT_EQ(ask("CONFIG_PUSH\n\n").reply, std::string{"CONFIG_PUSH\n"} + kDefaultBody);
    std::string pushed;
    EXPECT_TRUE(ipc_process_push(NOTICE_CONFIG, pushed));
    EXPECT_EQ(pushed, std::string{"CONFIG_PUSH\n"} + kDefaultBody);
}

// The daemon reports 1.1.0. A client is compatible when its first two numbers are at most 1.1, so
// 0.9 and 1.0 say yes, while 1.2 and 1.1000 say unknown. A third part, as in 1.1.1, is not
// compared. A request with no usable client_version line fails and produces no reply. A
// case-sensitive mismatch counts as no usable line, and so does a bare key without "=". An empty
// or malformed value is still answered, with unknown. In the last two cases, 1.0 plus 60 spaces is
// still read, while 1.0 plus 61 zeros is skipped whole.
TEST_F(ConfigResponseTest, VersionAnswers) {
    const struct {
        std::string request;
        bool result;
        const char* compatible;  // nullptr: no reply
    } cases[] = {
        {"VERSION\nclient_version=1.1.1\n\n", true, "yes"},
        {"VERSION\nclient_version=1.1\n\n", true, "yes"},
        {"VERSION\nclient_version=1.0\n\n", true, "yes"},
        {"VERSION\nclient_version=0.9\n\n", true, "yes"},
        {"VERSION\nclient_version=1.2\n\n", true, "unknown"},
        {"VERSION\nclient_version=2.0\n\n", true, "unknown"},
        {"VERSION\nclient_version=1.1000\n\n", true, "unknown"},
        // Not two numbers separated by ".".
        {"VERSION\nclient_version=1\n\n", true, "unknown"},
        {"VERSION\nclient_version=\n\n", true, "unknown"},
        {"VERSION\nclient_version=v1.1\n\n", true, "unknown"},
        {"VERSION\nclient_version=-1.0\n\n", true, "unknown"},
        {"VERSION\nclient_version=1.-1\n\n", true, "unknown"},
        {"VERSION\nclient_version=99999999999.0\n\n", true, "unknown"},
        // The first client_version line decides; a bare one names no version.
        {"VERSION\nother=2.0\nclient_version\nclient_version=1.0\nclient_version=3.0\n\n", true,
         "yes"},
        {"VERSION\nclient_version=1.1.1", true, "yes"},
        {"VERSION\n\n", false, nullptr},
        {"VERSION\nclient_version\n\n", false, nullptr},
        {"VERSION\nClient_Version=1.0\n\n", false, nullptr},
        // An over-long value is skipped, not cut.
        {"VERSION\nclient_version=1.0" + std::string(60, ' ') + "\n\n", true, "yes"},
        {"VERSION\nclient_version=1.0" + std::string(61, '0') + "\n\n", false, nullptr},
    };
    for (const auto& c : cases) {
        const exchange e = ask(c.request);
        EXPECT_EQ(e.result, c.result) << c.request;
        // An empty expectation means a failed request must leave the reply empty.
        const std::string expected =
            c.compatible == nullptr
                ? ""
                : std::string{"VERSION\ndaemon_version=1.1.0\ncompatible="} + c.compatible + "\n\n";
        EXPECT_EQ(e.reply, expected) << c.request;
    }
}

TEST_F(ConfigResponseTest, VersionWithoutAnyLine) {
    std::string reply;
    // Called directly, an empty request fails. A request made only of line breaks is accepted but
    // produces no reply text.
    EXPECT_FALSE(get_daemon_version("", reply));
    EXPECT_TRUE(get_daemon_version("\n\n\n", reply));
    EXPECT_EQ(reply, "");
}

}  // namespace
}  // namespace valmond
