#include "daemon/src/shutdown.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "common/field_id.h"
#include "common/ups_record.h"
#include "daemon/src/config.h"
#include "daemon/src/daemon_loop.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/dev/ups_identity.h"
#include "daemon/src/events.h"
#include "daemon/src/hook_run.h"
#include "daemon/src/hook_script.h"
#include "daemon/src/log.h"
#include "daemon/src/timers.h"
#include "daemon/src/ups_data.h"
#include "daemon/src/watthour.h"
#include "platform/paths/paths.h"
#include "platform/runloop/process.h"

namespace valmond {
namespace {

// Utility presence as the previous outage check saw it.
bool g_util_present = true;
// When the current outage began, seconds since the epoch; 0 when there is none.
std::int64_t g_power_outage_time = 0;
// The computer is to go down: set when the monitor trips and held across losing and finding
// the UPS, until the shutdown command has failed.
bool g_shutdown_decided = false;

// Sleep comes back on with the power; shutdown stays off.
enum class turn_off_kind { sleep, shutdown };

// The UPS's own clock, once it took the request to turn its output off: the computer's
// shutdown must have begun `margin` before `at`.
struct ups_turn_off {
    turn_off_kind kind;
    valmon::runloop::MonoTime at;
    std::chrono::seconds margin;
    std::string identity;  // of the UPS that took it
};
std::optional<ups_turn_off> g_ups_turn_off;

constexpr std::int32_t kFeatureLongOffDelay = 0;

std::int64_t now_seconds() {
    const auto wall = daemon_loop().clock().wall();
    return std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count();
}

// A threshold is only tested on a value the UPS has reported: one not yet heard from reads 0
// and would shut the computer down the moment communication is established.
bool low_battery() {
    const valmon::ups_status& status = ups_data.status;
    return valmon::is_status_avail(status, valmon::FIELD_BATT_CAPACITY) &&
           (status.batt_capacity < daemon_setting.low_battery_shutdown_os_threshold ||
            status.batt_capacity == 0);
}

bool low_runtime() {
    const valmon::ups_status& status = ups_data.status;
    return valmon::is_status_avail(status, valmon::FIELD_REMAIN_RUNTIME) &&
           status.remain_runtime / 60 < daemon_setting.low_runtime_shutdown_os_threshold;
}

// The outage is counted from the first check that saw the utility missing.
bool long_outage() {
    const bool present = ups_data.status.util_present;
    bool trip = false;
    if (!present && g_util_present) {
        g_power_outage_time = now_seconds();
    } else if (present && !g_util_present) {
        g_power_outage_time = 0;
    } else if (!present) {
        trip = (now_seconds() - g_power_outage_time) / 60 >=
               daemon_setting.power_outage_shutdown_os_threshold;
    }
    g_util_present = present;
    return trip;
}

bool should_shut_down() {
    bool trip = false;
    if (daemon_setting.low_battery_shutdown_os) {
        trip = low_battery();
    }
    if (daemon_setting.low_runtime_shutdown_os) {
        trip = low_runtime() || trip;
    }
    if (daemon_setting.power_outage_shutdown_os) {
        trip = long_outage() || trip;
    }
    return trip;
}

// "on only while the computer runs" goes silent with it; an enabled alarm may be muted.
void adjust_alarm(bool utility_absent) {
    if (daemon_setting.alarm == valmon::ALARM_ON_SOMETIME) {
        ups_alarm_ctrl(ups_data, 1);
    } else if (daemon_setting.alarm == valmon::ALARM_ON && daemon_setting.mute_in_shutdown &&
               utility_absent) {
        ups_alarm_ctrl(ups_data, 3);
    }
}

// The turn-off the settings ask for; nullopt when none applies.
std::optional<turn_off_kind> turn_off_by_settings(bool utility_absent) {
    if (daemon_setting.auto_startup_os && utility_absent) {
        return turn_off_kind::sleep;
    }
    if (daemon_setting.auto_off_in_shutdown) {
        return turn_off_kind::shutdown;
    }
    if (daemon_setting.auto_restart && utility_absent) {
        return turn_off_kind::sleep;
    }
    return std::nullopt;
}

// True when the UPS took it.
bool send_turn_off(turn_off_kind kind, std::int32_t seconds) {
    return kind == turn_off_kind::sleep ? ups_sleep(ups_data, seconds)
                                        : ups_shutdown(ups_data, seconds);
}

void log_turn_off_started(std::int32_t seconds) {
    std::array<char, 64> line{};
    std::snprintf(line.data(), line.size(), "\tStart to turn off UPS after %d seconds!\n", seconds);
    record_log(line.data());
}

// The delay in seconds; a negative one, or one past what the UPS's 32-bit delay holds, turns
// nothing off.
std::optional<std::int32_t> off_delay_seconds() {
    const std::int64_t seconds = std::int64_t{daemon_setting.off_delay_in_shutdown} * 60;
    if (seconds < 0 || seconds > std::numeric_limits<std::int32_t>::max()) {
        log_off_delay_out_of_range(seconds);
        return std::nullopt;
    }
    return static_cast<std::int32_t>(seconds);
}

// The operating system's share of a UPS turn-off delay: a third of it, and at least 30 seconds.
std::chrono::seconds shutdown_os_margin(std::chrono::seconds delay) {
    return std::max(delay / 3, std::chrono::seconds{30});
}

void note_ups_turn_off(turn_off_kind kind, std::int32_t seconds) {
    const std::chrono::seconds delay{seconds};
    g_ups_turn_off = ups_turn_off{kind, daemon_loop().clock().now() + delay,
                                  shutdown_os_margin(delay), ups_identity(ups_data)};
}

// Whole seconds from now to `at`, never below 0.
std::chrono::seconds seconds_until(valmon::runloop::MonoTime at) {
    const auto left =
        std::chrono::duration_cast<std::chrono::seconds>(at - daemon_loop().clock().now());
    return std::max(std::chrono::seconds{0}, left);
}

// What is left before the computer's shutdown must begin; nullopt when the UPS was not told to
// turn off.
std::optional<std::chrono::seconds> time_before_shutdown_os() {
    if (!g_ups_turn_off) {
        return std::nullopt;
    }
    return seconds_until(g_ups_turn_off->at - g_ups_turn_off->margin);
}

// A few minutes for the hook script, and never more than half the run time left: the computer
// needs the rest to shut down. Nor past the time the UPS's turn-off leaves.
std::chrono::seconds hook_script_bound(std::optional<std::chrono::seconds> before_shutdown_os) {
    constexpr std::chrono::seconds kLimit{180};
    std::chrono::seconds bound =
        before_shutdown_os ? std::min(kLimit, *before_shutdown_os) : kLimit;
    const valmon::ups_status& status = ups_data.status;
    if (valmon::is_status_avail(status, valmon::FIELD_REMAIN_RUNTIME)) {
        bound = std::min(bound, std::chrono::seconds{std::max(0, status.remain_runtime) / 2});
    }
    return bound;
}

// Once: a command that failed ends the decision, and the monitor comes back with the next
// connection.
bool run_shutdown_os_command() {
    const auto status = valmon::runloop::run_process(shutdown_os_command());
    const bool ok = status && valmon::runloop::exited_ok(*status);
    if (!ok) {
        g_shutdown_decided = false;
        // The next trip is a decision of its own: no turn-off of this one may shorten it.
        g_ups_turn_off.reset();
    }
    return ok;
}

// Whether the UPS still counts down to a turn-off, as it reported at connection.
bool ups_counts_down() {
    return valmon::is_property_avail(ups_data.property, valmon::FIELD_DELAY_BEFOR_SHUTDOWN) &&
           ups_data.property.delay_befor_shutdown > 0;
}

void log_hook_script_cannot_run(const std::string& reason) {
    record_log("\tThe shutdown script cannot be run (" + reason +
               "): the computer is shut down without it.\n");
}

// Starts the script, or says why there is none; false when the shutdown command is to run now.
bool start_trusted_hook_script() {
    const opened_hook_script script = open_hook_script();
    if (script.state == hook_script_state::refused) {
        record_log("\tThe shutdown script is not root's alone: it is not run.\n");
    } else if (script.state == hook_script_state::unrunnable) {
        log_hook_script_cannot_run(script.reason);
    }
    if (script.state != hook_script_state::ready) {
        return false;
    }
    const auto before_shutdown_os = time_before_shutdown_os();
    if (before_shutdown_os && before_shutdown_os->count() == 0) {
        std::array<char, 96> line{};
        std::snprintf(line.data(), line.size(),
                      "\tThe UPS turns off in %d seconds, too soon for the shutdown script: it "
                      "is not run.\n",
                      static_cast<int>(seconds_until(g_ups_turn_off->at).count()));
        record_log(line.data());
        return false;
    }
    if (start_hook_script(script.argv, script.fd.get(), hook_script_bound(before_shutdown_os),
                          [] { run_shutdown_os_command(); })) {
        return true;
    }
    log_hook_script_cannot_run(hook_script_start_failure(script, errno));
    return false;
}

}  // namespace

void ontimer_monitor_power_event_callback() {
    if (ups_data.status.comm_lost) {
        return;
    }
    if (!should_shut_down()) {
        return;
    }
    stop_timertask(TIMER_MONITOR_POWER_EVENT);  // never trips twice
    g_shutdown_decided = true;
    g_ups_turn_off.reset();  // only this trip's own request counts
    if (g_utility_failed || ups_data.status.state == valmon::UPS_STATE_POWER_FAILURE) {
        process_shutdown();
    }
    process_shutdown_os();
}

void process_shutdown() {
    if (!ups_data.status.comm_lost) {
        store_watthour();
    }
    if (!ups_feature_available(ups_data, kFeatureLongOffDelay)) {
        return;
    }
    adjust_alarm(!ups_data.status.util_present);
    if (const auto seconds = off_delay_seconds()) {
        request_ups_turn_off(*seconds);
    }
}

bool request_ups_turn_off(std::int32_t seconds) {
    const auto kind = turn_off_by_settings(!ups_data.status.util_present);
    // A turn-off the UPS did not take leaves the script its usual time.
    if (!kind || !send_turn_off(*kind, seconds)) {
        return false;
    }
    note_ups_turn_off(*kind, seconds);
    log_turn_off_started(seconds);
    return true;
}

bool shutdown_in_progress() {
    return g_shutdown_decided;
}

void keep_or_cancel_ups_turn_off() {
    if (!g_shutdown_decided || !g_ups_turn_off) {
        cancel_schedule_shutdown();
        return;
    }
    // Another unit is not the one the computer's shutdown counts on to cut the power; the same
    // one may come back with names it could not read.
    if (!same_ups_unit(ups_identity(ups_data), g_ups_turn_off->identity)) {
        record_log(
            "\tThis UPS is not the one told to turn off for the shutdown under way: it is not "
            "asked to.\n");
        return;
    }
    if (ups_counts_down()) {
        return;
    }
    // Lost with the connection: asked again for the time that is left, never for none.
    const auto left = std::max(seconds_until(g_ups_turn_off->at), std::chrono::seconds{1});
    const auto seconds = static_cast<std::int32_t>(left.count());
    if (send_turn_off(g_ups_turn_off->kind, seconds)) {
        log_turn_off_started(seconds);
    }
}

bool process_shutdown_os() {
    if (hook_script_running()) {
        return true;  // the shutdown follows it
    }
    // The script's outcome does not matter; one that is missing or cannot start is skipped.
    if (start_trusted_hook_script()) {
        return true;
    }
    return run_shutdown_os_command();
}

void shutdown_ups() {
    if (g_utility_failed || ups_data.status.state == valmon::UPS_STATE_POWER_FAILURE) {
        process_shutdown();
    }
}

void cancel_schedule_shutdown() {
    ups_shutdown(ups_data, -1);
    g_ups_turn_off.reset();
}

// Without the UPS-aware tool, halt without powering off when the computer should start again
// with the power, so that the UPS cuts it.
std::vector<std::string> shutdown_os_command() {
    const std::string upsshutdown = valmon::paths::upsshutdown_tool();
    std::error_code ec;
    if (std::filesystem::exists(upsshutdown, ec)) {
        if (daemon_setting.auto_startup_os) {
            return {upsshutdown, "WaitForUPS"};
        }
        return {upsshutdown};
    }
    return {valmon::paths::shutdown_tool(), daemon_setting.auto_startup_os ? "-H" : "-h", "now"};
}

void reset_power_event_monitor() {
    g_shutdown_decided = false;
    g_util_present = true;
    g_power_outage_time = 0;
    g_ups_turn_off.reset();
    reset_hook_script_run();
}

}  // namespace valmond
