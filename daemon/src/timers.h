#pragma once

namespace valmond {

// Timers known by id; id 2 does not exist.
enum timer_id : int {
    TIMER_DEV_REG = 0,
    TIMER_DEV_CONNECT = 1,
    TIMER_WATT = 3,
    TIMER_MONITOR_POWER_EVENT = 4,
    TIMER_MONITOR_PLIST_EVENT = 5,
};

// Failed attempts in a row of the connection timer.
extern int g_dev_retry_count;

// Ids 0, 1 and 5 first fire after `seconds`, 3 and 4 at once; id 0 fires once, the others repeat
// every `seconds`. A timer of that id that is still running is stopped first.
void start_timertask(int id, double seconds);
void stop_timertask(int id);
bool is_timertask_running(int id);
// A running repeating timer's tick, now, within the caller; the next comes an interval later.
void fire_timertask_now(int id);

void ontimer_device_register_callback();
void ontimer_device_connecting_callback();
// A one-shot connection attempt at once, for a UPS that was just plugged in.
void ontry_connection();
// A connection attempt that went on off the loop has ended.
void onconnection_attempt_ended(bool connected);
void ontimer_device_hotplug_callback();

}  // namespace valmond
