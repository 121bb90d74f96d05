#include "daemon/src/timers.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "daemon/src/daemon_loop.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/events.h"
#include "daemon/src/preference.h"
#include "daemon/src/reconnect_pause.h"
#include "daemon/src/shutdown.h"
#include "daemon/src/ups_data.h"
#include "daemon/src/watthour.h"

namespace valmond {

using valmon::runloop::Duration;
using valmon::runloop::kNoSource;
using valmon::runloop::SourceId;

int g_dev_retry_count = 0;

namespace {

struct timer_slot {
    void (*callback)();
    bool fires_at_once;
    bool repeats;
};

// Indexed by id; id 2 has no slot.
constexpr std::array<timer_slot, 6> kTimers{{
    {ontimer_device_register_callback, false, false},
    {ontimer_device_connecting_callback, false, true},
    {nullptr, false, false},
    {ontimer_watt_polling_callback, true, true},
    {ontimer_monitor_power_event_callback, true, true},
    {ontimer_monitor_plist_event_callback, false, true},
}};

std::array<SourceId, kTimers.size()> g_timer_refs{};
std::array<Duration, kTimers.size()> g_timer_intervals{};

bool is_timer_id(int id) {
    return id >= 0 && id < static_cast<int>(kTimers.size()) && kTimers[id].callback != nullptr;
}

Duration to_duration(double seconds) {
    return std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
}

void attempt_succeeded(bool old_comm_lost) {
    onstatus_updated(valmon::FIELD_COMM_LOST, old_comm_lost, 0);
}

void attempt_failed(bool old) {
    onstatus_updated(valmon::FIELD_COMM_LOST, old, 1);
    // A test cannot still be running on a UPS that does not answer.
    if (ups_data.property.last_diagnostic_result == 5) {
        ups_data.property.last_diagnostic_result = 3;
    }
    // A UPS on the bus whose set-up failed is tried until it answers: neither a plug-in notice
    // nor the periodic attempts would come back to it.
    if (ups_data.status.comm_lost && ups_present(ups_data)) {
        note_setup_failed();
        retry_connection_after_pause(ontimer_device_hotplug_callback);
    }
}

// One attempt shared by the periodic and hot-plug paths; true when the UPS answered. An attempt
// still on its way ends in onconnection_attempt_ended.
bool attempt_connection() {
    const bool old = ups_data.status.comm_lost;
    if (ups_establish_communicaiton(ups_data)) {
        attempt_succeeded(old);
        return true;
    }
    if (!ups_connecting(ups_data)) {
        attempt_failed(old);
    }
    return false;
}

}  // namespace

void start_timertask(int id, double seconds) {
    if (!is_timer_id(id)) {
        return;
    }
    stop_timertask(id);
    const timer_slot& slot = kTimers[id];
    const Duration interval = to_duration(seconds);
    g_timer_intervals[id] = interval;
    const Duration first = slot.fires_at_once ? Duration::zero() : interval;
    if (!slot.repeats) {
        g_timer_refs[id] = daemon_loop().add_timer(first, Duration::zero(), [id] {
            g_timer_refs[id] = kNoSource;  // a one-shot source is gone once it fires
            kTimers[id].callback();
        });
        return;
    }
    g_timer_refs[id] = daemon_loop().add_timer(first, interval, slot.callback);
}

void stop_timertask(int id) {
    if (!is_timer_id(id) || g_timer_refs[id] == kNoSource) {
        return;
    }
    daemon_loop().remove(g_timer_refs[id]);
    g_timer_refs[id] = kNoSource;
}

bool is_timertask_running(int id) {
    return is_timer_id(id) && g_timer_refs[id] != kNoSource;
}

void fire_timertask_now(int id) {
    if (!is_timertask_running(id) || !kTimers[id].repeats) {
        return;
    }
    const Duration interval = g_timer_intervals[id];
    daemon_loop().remove(g_timer_refs[id]);
    g_timer_refs[id] = daemon_loop().add_timer(interval, interval, kTimers[id].callback);
    kTimers[id].callback();  // may stop it
}

void ontimer_device_register_callback() {
    dev_register_plugin_notice(ups_data);
    stop_timertask(TIMER_DEV_REG);
}

void ontimer_device_connecting_callback() {
    if (attempt_connection()) {
        stop_timertask(TIMER_DEV_CONNECT);
        g_dev_retry_count = 0;
        return;
    }
    // Ten failures in a row end the periodic attempts; hot-plug still finds the UPS later, and a
    // UPS that is there but failed its set-up is retried after a pause.
    if (g_dev_retry_count++ >= 9) {
        stop_timertask(TIMER_DEV_CONNECT);
        g_dev_retry_count = 0;
    }
}

// After the pause that a UPS failing right after its connections has earned; it takes the place
// of a retry still waiting, so one attempt at most is on its way.
void ontry_connection() {
    retry_connection_after_pause(ontimer_device_hotplug_callback);
}

void onconnection_attempt_ended(bool connected) {
    const bool old = ups_data.status.comm_lost;
    if (!connected) {
        attempt_failed(old);
        return;
    }
    attempt_succeeded(old);
    stop_timertask(TIMER_DEV_CONNECT);
    g_dev_retry_count = 0;
}

void ontimer_device_hotplug_callback() {
    if (attempt_connection()) {
        stop_timertask(TIMER_DEV_CONNECT);
    }
}

}  // namespace valmond
