#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/field_id.h"
#include "common/ups_record.h"
#include "daemon/src/config.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/events.h"
#include "daemon/src/preference.h"
#include "daemon/src/reconnect_pause.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/shutdown.h"
#include "daemon/src/timers.h"
#include "daemon/src/ups_data.h"
#include "daemon/tests/daemon_loop.h"
#include "daemon/tests/fake_driver.h"
#include "platform/paths/paths.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/prefs_values.h"
#include "tests/support/files.h"
#include "tests/support/scoped_root.h"

namespace valmond::testing {

using valmon::test_support::read_lines;
using valmon::test_support::write_file;

inline constexpr const char* kHostUuid = "00112233-4455-6677-8899-AABBCCDDEEFF";

// A service-mode daemon under a temporary root with a host id and a log, on a run loop with a
// virtual clock, the fake driver bound to ups_data. Tools are put in place by each test: the
// real pmset, or scripts that append their arguments to one file.
class ServiceRoot : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(root_.file("/etc/machine-id")) << "00112233445566778899aabbccddeeff\n";
        set_alone_mode(false);
        setting_init(daemon_setting);
        ups_data = valmon::ups_record{};
        g_utility_failed = false;
        reset_power_event_monitor();
        dev_start(ups_data);
        fake_driver().calls.clear();
    }
    void TearDown() override {
        for (const int id : {TIMER_DEV_REG, TIMER_DEV_CONNECT, TIMER_WATT,
                             TIMER_MONITOR_POWER_EVENT, TIMER_MONITOR_PLIST_EVENT}) {
            stop_timertask(id);
        }
        reset_reconnect_pause();
        perference_cleanup();
        set_alone_mode(false);
        ups_data = valmon::ups_record{};
        setting_init(daemon_setting);
        g_utility_failed = false;
        reset_power_event_monitor();
    }

    void advance(valmon::runloop::Duration d) { loop_.advance(d); }
    void serve() { loop_.serve(); }

    // A UPS that communicates; which values it reports is up to the test.
    static void communicating() {
        ups_data.status.state = valmon::UPS_STATE_NORMAL;
        ups_data.status.comm_lost = false;
    }

    // The pmset this build made, where the daemon looks for it.
    static void install_real_pmset() {
        const char* build = std::getenv("VALMON_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        const std::string built = std::string{build} + "/tools/pmset/pmset";
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        const std::string tool = valmon::paths::pmset_tool();
        std::filesystem::create_directories(std::filesystem::path(tool).parent_path());
        std::filesystem::create_symlink(built, tool);
    }
    // A script at `path` that appends "NAME args..." to the calls file and exits with `status`.
    void install_tool(const std::string& path, const std::string& name, int status = 0) const {
        write_file(path,
                   "#!/bin/sh\necho \"" + name + " $*\" >> '" + calls_path() + "'\nexit " +
                       std::to_string(status) + "\n",
                   0755);
    }
    std::string calls_path() const { return root_.file("/calls"); }
    std::vector<std::string> tool_calls() const { return read_lines(calls_path()); }
    void clear_tool_calls() const { std::filesystem::remove(calls_path()); }

    // The log's messages, each without its time stamp but with its tab and newline.
    static std::vector<std::string> log_messages() {
        std::vector<std::string> out;
        for (const std::string& line : read_lines(valmon::paths::log_file())) {
            const auto tab = line.find('\t');
            out.push_back((tab == std::string::npos ? line : line.substr(tab)) + "\n");
        }
        return out;
    }
    static bool logged(const std::string& message) {
        for (const std::string& m : log_messages()) {
            if (m == message) {
                return true;
            }
        }
        return false;
    }
    static void clear_log() { std::filesystem::remove(valmon::paths::log_file()); }

    static std::string host_prefs() { return valmon::paths::pm_prefs_for_host(kHostUuid); }
    static valmon::prefs::Preferences open_prefs(const std::string& path) {
        auto prefs = valmon::prefs::Preferences::open(path);
        EXPECT_TRUE(prefs.has_value()) << path;
        return prefs ? std::move(*prefs) : *valmon::prefs::Preferences::open("/nonexistent/x");
    }

    FakeDriverScope fake_;
    valmon::test_support::ScopedRoot root_{"vmsvc", {"/var/log", "/etc"}};
    DaemonLoop loop_;
};

}  // namespace valmond::testing
