/*
 * Tests the daemon's SETUP request by sending each body through ipc_process_request, as a
 * channel's request arrives. Each test then checks the reply, the calls the fake driver recorded,
 * daemon_setting and ups_data. One table-driven test covers each key, its UPS control and its
 * error code; each case resets the settings and the UPS, optionally arranges a failure or a
 * missing property, and then sends its body. The remaining tests cover the unprivileged user
 * socket, when the configuration file is written, and get_setup_result's answers to an empty
 * request and to a bare name.
 */
#include "daemon/src/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "daemon/src/protocol.h"
#include "daemon/tests/service_root.h"
#include "platform/fs/atomic_file.h"

namespace valmond::testing {
namespace {

using valmon::daemon_config;

// Adds, on top of ServiceRoot, a UPS that any SETUP key can reach, so each case only has to take
// away what it tests.
class SetupRequest : public ServiceRoot {
protected:
    void SetUp() override {
        ServiceRoot::SetUp();
        ready_ups();
    }

    // A communicating UPS with alarm control, self-test and sensitivity, on utility power.
    static void ready_ups() {
        // Replacing status and property drops every avail bit and value an earlier case left
        // behind; only the four fields below are made available again, so auto restart and force
        // reboot start unavailable.
        ups_data.status = valmon::ups_status{};
        ups_data.property = valmon::ups_property{};
        communicating();
        for (const int id : {valmon::FIELD_BUZZER_STATE, valmon::FIELD_LAST_DIAGNOSTIC_RESULT,
                             valmon::FIELD_LAST_DIAGNOSTIC_DATE, valmon::FIELD_VOLT_SENSITIVITY}) {
            valmon::set_property_avail(ups_data.property, id);
        }
    }

    // Through the dispatcher, as a channel's request arrives.
    static std::string exchange(std::string request, bool privileged = true) {
        std::string reply;
        ipc_process_request(request, reply, privileged);
        return reply;
    }
    // A request is its name line, one line per body line, and an empty line that ends it:
    // "alarm=off" becomes "SETUP\nalarm=off\n\n", and an empty body becomes "SETUP\n\n".
    static std::string setup(const std::string& body) {
        return exchange("SETUP\n" + body + (body.empty() ? "" : "\n") + "\n");
    }
    // The expected reply carries only the error id, framed like a request: the name line, one key
    // line and the empty ending line.
    static std::string code(int error_id) {
        return "SETUP\nerror_id=" + std::to_string(error_id) + "\n\n";
    }
    static std::string config_text() {
        std::string text;
        // Reads at most 1 << 16, that is 65536, bytes of the configuration file.
        valmon::fs::read_file(valmon::paths::config_file(), text, 1 << 16);
        return text;
    }
};

TEST_F(SetupRequest, EachKeyWithItsUpsControlAndErrorCode) {
    // Returns a closure rather than acting at once, so the failure is set when a case runs, after
    // the loop has cleared the fake driver's failing set.
    const auto fail = [](const char* op) { return [op] { fake_driver().failing.insert(op); }; };
    const auto avail = [](int id) {
        return [id] { valmon::set_property_avail(ups_data.property, id); };
    };
    const auto unavail = [](std::initializer_list<int> ids) {
        // The ids are copied into a vector because an initializer_list's backing array ends with
        // the call that built it, and a captured list would dangle once the table is built.
        return [ids = std::vector<int>(ids)] {
            for (const int id : ids) {
                valmon::clr_property_avail(ups_data.property, id);
            }
        };
    };
    // s and p are references, so each holds check reads the state after its request, not a copy
    // taken when the table was built.
    const auto& s = daemon_setting;
    const auto& p = ups_data.property;
    const struct {
        const char* name;
        std::string body;
        std::function<void()> arrange;
        int error_id;
        std::vector<std::string> calls;
        // When holds or arrange is null, that step is skipped; calls must always match exactly,
        // and an empty list means the driver was never asked.
        std::function<bool()> holds;
    } cases[] = {
        {"only the name line",
         "",
         nullptr,
         ERROR_ID_FAIL,
         {},
         [&] { return s == daemon_config{}; }},
        {"alarm off",
         "alarm=off",
         nullptr,
         ERROR_ID_OK,
         {"alarm_ctrl 1"},
         [&] { return s.alarm == valmon::ALARM_OFF && !p.buzzer_state; }},
        {"alarm on, any case",
         "alarm=ON",
         nullptr,
         ERROR_ID_OK,
         {"alarm_ctrl 2"},
         [&] { return s.alarm == valmon::ALARM_ON && p.buzzer_state; }},
        {"alarm on while the computer runs",
         "alarm=on_sometime",
         nullptr,
         ERROR_ID_OK,
         {"alarm_ctrl 2"},
         [&] { return s.alarm == valmon::ALARM_ON_SOMETIME; }},
        {"mute is never stored",
         "alarm=mute",
         nullptr,
         ERROR_ID_OK,
         {"alarm_ctrl 3"},
         [&] { return s.alarm == valmon::ALARM_ON && ups_data.status.alarm_muting; }},
        {"mute while the alarm is off",
         "alarm=mute",
         [] { ups_data.property.buzzer_state = false; },
         ERROR_ID_OK,
         {},
         [&] { return s.alarm == valmon::ALARM_ON && !ups_data.status.alarm_muting; }},
        {"an unknown alarm word changes nothing",
         "alarm=loud",
         nullptr,
         ERROR_ID_FAIL,
         {},
         [&] { return s.alarm == valmon::ALARM_ON && p.buzzer_state; }},
        {"alarm refused by the UPS",
         "alarm=off",
         fail("alarm_ctrl"),
         ERROR_ID_FAIL,
         {"alarm_ctrl 1"},
         [&] { return s.alarm == valmon::ALARM_ON && p.buzzer_state; }},
        {"no alarm control",
         "alarm=off",
         [&] {
             // Inside a closure the helpers' closures must be called with () to take effect,
             // because arrange is itself the closure that runs.
             unavail({valmon::FIELD_BUZZER_STATE})();
             fail("alarm_ctrl")();
         },
         ERROR_ID_UNSUPPORTED,
         {"alarm_ctrl 1"},
         nullptr},
        {"alarm without communication",
         "alarm=off",
         [] { ups_data.status.state = valmon::UPS_STATE_COMM_LOST; },
         ERROR_ID_COMM_LOST,
         {},
         [&] { return s.alarm == valmon::ALARM_ON; }},
        {"self-test", "diagnostic", nullptr, ERROR_ID_OK, {"diagnostic_ctrl 1"}, nullptr},
        {"self-test on battery",
         "diagnostic",
         [] { ups_data.status.util_present = false; },
         ERROR_ID_ON_BATTERY,
         {},
         nullptr},
        {"self-test already running",
         "diagnostic",
         [] { ups_data.property.last_diagnostic_result = 5; },
         ERROR_ID_TEST_RUNNING,
         {},
         nullptr},
        {"self-test without communication",
         "diagnostic",
         [] { ups_data.status.state = valmon::UPS_STATE_COMM_LOST; },
         ERROR_ID_COMM_LOST,
         {},
         nullptr},
        {"no self-test",
         "diagnostic",
         unavail({valmon::FIELD_LAST_DIAGNOSTIC_RESULT, valmon::FIELD_LAST_DIAGNOSTIC_DATE}),
         ERROR_ID_UNSUPPORTED,
         {"diagnostic_ctrl 1"},
         nullptr},
        {"self-test refused",
         "diagnostic",
         fail("diagnostic_ctrl"),
         ERROR_ID_FAIL,
         {"diagnostic_ctrl 1"},
         nullptr},
        {"sensitivity, any case",
         "sensitivity=High",
         nullptr,
         ERROR_ID_OK,
         {"sensitivity_ctrl 2"},
         [&] { return p.volt_sensitivity == 2; }},
        {"an unknown sensitivity is low",
         "sensitivity=max",
         [] { ups_data.property.volt_sensitivity = 1; },
         ERROR_ID_OK,
         {"sensitivity_ctrl 0"},
         [&] { return p.volt_sensitivity == 0; }},
        {"no sensitivity",
         "sensitivity=high",
         unavail({valmon::FIELD_VOLT_SENSITIVITY}),
         ERROR_ID_FAIL,
         {},
         [&] { return p.volt_sensitivity == 0; }},
        {"the last line answers",
         "alarm=on\nsensitivity=high",
         fail("alarm_ctrl"),
         ERROR_ID_OK,
         {"alarm_ctrl 2", "sensitivity_ctrl 2"},
         nullptr},
        {"the last line answers, failing",
         "sensitivity=high\nalarm=off",
         fail("alarm_ctrl"),
         ERROR_ID_FAIL,
         {"sensitivity_ctrl 2", "alarm_ctrl 1"},
         [&] { return p.volt_sensitivity == 2 && s.alarm == valmon::ALARM_ON; }},
        {"auto restart on a UPS without it",
         "auto_restart=off",
         nullptr,
         ERROR_ID_OK,
         {},
         [&] { return !s.auto_restart && p.auto_restart; }},
        {"auto restart refused: the setting stays changed",
         "auto_restart=off",
         [&] {
             avail(valmon::FIELD_AUTO_RESTART)();
             fail("auto_restart")();
         },
         ERROR_ID_FAIL,
         {"auto_restart 0"},
         [&] { return !s.auto_restart && p.auto_restart; }},
        {"force reboot taken by the UPS",
         "force_reboot=off",
         avail(valmon::FIELD_FORCE_REBOOT),
         ERROR_ID_OK,
         {"force_reboot 0"},
         [&] { return !s.force_reboot && !p.force_reboot; }},
        {"switches are on only for \"on\"",
         "auto_off_in_shutdown=yes\nmute_in_shutdown=on",
         nullptr,
         ERROR_ID_OK,
         {},
         [&] { return !s.auto_off_in_shutdown && s.mute_in_shutdown; }},
        {"a number from the start of the value",
         "off_delay_in_shutdown= 30min",
         nullptr,
         ERROR_ID_OK,
         {},
         [&] { return s.off_delay_in_shutdown == 30; }},
        {"no number is 0",
         "off_delay_in_shutdown=abc",
         nullptr,
         ERROR_ID_OK,
         {},
         [&] { return s.off_delay_in_shutdown == 0; }},
        {"CONFIG's spelling is no SETUP key",
         "hibernate_in_sleep=on",
         nullptr,
         ERROR_ID_FAIL,
         {},
         [&] { return !s.hibernate_in_sleep; }},
        {"reset, then the lines after it",
         "off_delay_in_shutdown=9\nreset\nmute_in_shutdown=on",
         nullptr,
         ERROR_ID_OK,
         {},
         [&] { return s.off_delay_in_shutdown == 3 && s.mute_in_shutdown; }},
    };
    // The order of the resets matters: settings, then UPS, then the driver's records and failures,
    // and only then arrange, so a case's changes are not overwritten before its request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setting_init(daemon_setting);
        ready_ups();
        fake_driver().calls.clear();
        fake_driver().failing.clear();
        if (c.arrange) {
            c.arrange();
        }
        // For example, "alarm=off" sends "SETUP\nalarm=off\n\n", expects ERROR_ID_OK in the reply
        // and the driver calls {"alarm_ctrl 1"}, and then checks that the alarm setting is off and
        // the buzzer is off.
        EXPECT_EQ(setup(c.body), code(c.error_id));
        EXPECT_EQ(fake_driver().calls, c.calls);
        if (c.holds) {
            EXPECT_TRUE(c.holds());
        }
    }
}

TEST_F(SetupRequest, TheUserSocketOnlyMutes) {
    // Anything but a mute: no reply, nothing applied.
    EXPECT_EQ(exchange("SETUP\nalarm=on\nsensitivity=high\n\n", false), "");
    EXPECT_TRUE(fake_driver().calls.empty());
    EXPECT_EQ(daemon_setting, daemon_config{});

    // The mute line alone is applied.
    EXPECT_EQ(exchange("SETUP\nsensitivity=high\nalarm=mute\n\n", false), code(ERROR_ID_OK));
    // Only the mute reaches the driver: the sensitivity line is dropped even though it comes
    // first, so volt_sensitivity stays 0 and the settings stay at their defaults.
    EXPECT_EQ(fake_driver().calls, std::vector<std::string>{"alarm_ctrl 3"});
    EXPECT_TRUE(ups_data.status.alarm_muting);
    EXPECT_EQ(ups_data.property.volt_sensitivity, 0);
    EXPECT_EQ(daemon_setting, daemon_config{});
}

TEST_F(SetupRequest, ASetupThatChangesASettingStoresTheConfigurationFileExceptAlone) {
    // Nothing changed, nothing written.
    EXPECT_EQ(setup("off_delay_in_shutdown=3"), code(ERROR_ID_OK));
    // 3 is the default delay, so the request changes nothing and no file appears.
    EXPECT_FALSE(std::filesystem::exists(valmon::paths::config_file()));

    EXPECT_EQ(setup("off_delay_in_shutdown=5\nalarm=off"), code(ERROR_ID_OK));
    // The delay is written in seconds: 5 minutes become 300.
    EXPECT_NE(config_text().find("ups-delay-off = 300\n"), std::string::npos);
    EXPECT_NE(config_text().find("enable-alarm = no\n"), std::string::npos);

    // The file is removed first, so the exists check below can show that alone mode wrote nothing,
    // even though the setting did change to 7.
    std::filesystem::remove(valmon::paths::config_file());
    set_alone_mode(true);
    EXPECT_EQ(setup("off_delay_in_shutdown=7"), code(ERROR_ID_OK));
    EXPECT_EQ(daemon_setting.off_delay_in_shutdown, 7);
    EXPECT_FALSE(std::filesystem::exists(valmon::paths::config_file()));
}

TEST_F(SetupRequest, RequestsWithoutAReply) {
    std::string reply;
    std::string empty;
    // An empty request returns false; the bare name with no line after it returns true but leaves
    // the reply empty.
    EXPECT_EQ(get_setup_result(empty, reply, {}), false);
    std::string no_line = "SETUP";
    EXPECT_EQ(get_setup_result(no_line, reply, {}), true);
    EXPECT_EQ(reply, "");
}

}  // namespace
}  // namespace valmond::testing
