#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/src/dev/device.h"

// A recording driver that tests put in place of the USB HID UPS driver (type 0 of the driver
// table), so that the event, SETUP and shutdown logic can be driven without a UPS.
namespace valmond::testing {

struct fake_driver_state {
    // Every operation called, in order, with its argument: "connect", "shutdown -1",
    // "alarm_ctrl 2", "auto_restart 1". The self-test result reads are only counted: the event
    // logic asks for it on every evaluation.
    std::vector<std::string> calls;
    int result_reads{0};
    // Operations named here answer false; all others answer true.
    std::set<std::string, std::less<>> failing;
    // What diagnostic_result answers.
    std::int32_t test_result{6};
    // What identity answers: the unit connected.
    std::string identity;
    // Runs inside connect, before it answers: a real driver's first reading of the UPS.
    std::function<void()> on_connect;

    bool answer(std::string_view op, std::string call) {
        calls.push_back(std::move(call));
        return failing.find(op) == failing.end();
    }
    bool answer(std::string_view op) { return answer(op, std::string{op}); }
    bool answer(std::string_view op, std::int64_t arg) {
        return answer(op, std::string{op} + " " + std::to_string(arg));
    }
    bool called(std::string_view call) const {
        for (const std::string& c : calls) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }
};

inline fake_driver_state& fake_driver() {
    static fake_driver_state state;
    return state;
}

namespace fake_ops {
inline void prepare(ups_device*) {
    fake_driver().calls.emplace_back("prepare");
}
inline void done(ups_device*) {
    fake_driver().calls.emplace_back("done");
}
inline bool register_plugin(ups_device*) {
    return fake_driver().answer("register_plugin");
}
inline bool unregister_plugin(ups_device*) {
    return fake_driver().answer("unregister_plugin");
}
inline bool connect(ups_device*) {
    fake_driver_state& fake = fake_driver();
    if (fake.on_connect) {
        fake.on_connect();
    }
    return fake.answer("connect");
}
inline bool status_polling(ups_device*) {
    return fake_driver().answer("status_polling");
}
inline bool cleanup(ups_device*) {
    return fake_driver().answer("cleanup");
}
inline bool sleep(ups_device*, std::int32_t seconds) {
    return fake_driver().answer("sleep", seconds);
}
inline bool shutdown(ups_device*, std::int32_t seconds) {
    return fake_driver().answer("shutdown", seconds);
}
inline bool alarm_ctrl(ups_device*, std::int32_t code) {
    return fake_driver().answer("alarm_ctrl", code);
}
inline bool diagnostic_ctrl(ups_device*, std::int32_t code) {
    return fake_driver().answer("diagnostic_ctrl", code);
}
inline bool diagnostic_result(ups_device*, std::int32_t* result) {
    fake_driver_state& fake = fake_driver();
    ++fake.result_reads;
    *result = fake.test_result;
    return fake.failing.find("diagnostic_result") == fake.failing.end();
}
inline bool sensitivity_ctrl(ups_device*, std::int32_t level) {
    return fake_driver().answer("sensitivity_ctrl", level);
}
inline bool auto_restart(ups_device*, bool on) {
    return fake_driver().answer("auto_restart", on ? 1 : 0);
}
inline bool force_reboot(ups_device*, bool on) {
    return fake_driver().answer("force_reboot", on ? 1 : 0);
}
inline bool feature_available(ups_device*, std::int32_t feature) {
    return fake_driver().answer("feature_available", feature);
}
inline bool identity(ups_device*, std::string* text) {
    *text = fake_driver().identity;
    return true;
}
}  // namespace fake_ops

inline ups_device make_fake_driver() {
    ups_device driver{};
    driver.prepare = fake_ops::prepare;
    driver.done = fake_ops::done;
    driver.register_plugin = fake_ops::register_plugin;
    driver.unregister_plugin = fake_ops::unregister_plugin;
    driver.connect = fake_ops::connect;
    driver.status_polling = fake_ops::status_polling;
    driver.cleanup = fake_ops::cleanup;
    driver.sleep = fake_ops::sleep;
    driver.shutdown = fake_ops::shutdown;
    driver.alarm_ctrl = fake_ops::alarm_ctrl;
    driver.diagnostic_ctrl = fake_ops::diagnostic_ctrl;
    driver.diagnostic_result = fake_ops::diagnostic_result;
    driver.sensitivity_ctrl = fake_ops::sensitivity_ctrl;
    driver.auto_restart = fake_ops::auto_restart;
    driver.force_reboot = fake_ops::force_reboot;
    driver.feature_available = fake_ops::feature_available;
    driver.identity = fake_ops::identity;
    driver.enabled = true;
    return driver;
}

// The fake is driver type 0 for the scope's lifetime, with a clean record of calls; the HID
// driver is back afterwards.
class FakeDriverScope {
public:
    FakeDriverScope() {
        fake_driver() = fake_driver_state{};
        dev_install_driver(make_fake_driver());
    }
    ~FakeDriverScope() {
        dev_reset_drivers();
        fake_driver() = fake_driver_state{};
    }
    FakeDriverScope(const FakeDriverScope&) = delete;
    FakeDriverScope& operator=(const FakeDriverScope&) = delete;
};

}  // namespace valmond::testing
