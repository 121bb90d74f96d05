#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Computer and UPS shutdown: the three-second threshold monitor (service mode, while the UPS
// communicates) and the shutdown it sets off.
namespace valmond {

// TIMER_MONITOR_POWER_EVENT: trips at most once, on low battery, low run time or an outage
// that has lasted long enough, each as enabled.
void ontimer_monitor_power_event_callback();
// Prepares the UPS for the computer's shutdown: saves the running hour's energy, adjusts the
// alarm and asks for its turn-off (sleep or shutdown) by the settings.
void process_shutdown();
// The turn-off that process_shutdown asks for, after `seconds`; from then on the computer's
// shutdown must begin while a third of the delay, and at least 30 seconds, is left. False when
// the settings ask for no turn-off or the UPS did not take it.
bool request_ups_turn_off(std::int32_t seconds);
// Whether the monitor has tripped and the computer's shutdown goes on; losing and finding the
// UPS again does not end it, a shutdown command that failed does.
bool shutdown_in_progress();
// At each new connection: a turn-off asked for the shutdown under way stands (asked again for
// the time left when the UPS no longer counts down); any other is cancelled.
void keep_or_cancel_ups_turn_off();
// Runs the hook script on the loop, then the shutdown command. A script that has not ended
// within its bound, or by the time a UPS turn-off leaves, is ended with all it started. False
// when the command, run at once for want of a script, failed.
bool process_shutdown_os();
// process_shutdown when the utility has failed.
void shutdown_ups();
// Cancels a scheduled UPS turn-off.
void cancel_schedule_shutdown();

// The argument vector of the shutdown command, for the files as they are now.
std::vector<std::string> shutdown_os_command();

// As at the daemon's start: utility present, no outage, no shutdown under way. A new
// connection does not reset this: an outage goes on counting through it.
void reset_power_event_monitor();

}  // namespace valmond
