#pragma once

#include <optional>
#include <string>

#include "common/pm_thresholds.h"

// The operating system's power-management preferences are the master copy of eight settings:
// restart after power loss, hibernation and the three computer-shutdown thresholds. The daemon
// creates their UPS entries when missing, reads them into daemon_setting with its own clamps,
// and follows every later change. Service mode only: in alone mode each operation returns at
// once (false where it has a result). Without a host id the per-host operations return false.
namespace valmond {

// What a change notice says; every notice from the file watch is a commit.
enum class preference_notice : int {
    other = 0,
    commit = 1,
    apply = 2,
};

// Start-up: watches both files, creates the missing entries, reads the settings.
void init_perference();
// Ends the preference watching; harmless twice.
void perference_cleanup();

// System-wide "UPS Power" created when missing; true when it was written.
bool restoreDefaultPlistUPS();
// The same for the per-host file.
bool restoreDefaultPlistUPSForUUID();
// The system-wide file exists and holds "AC Power" and "UPS Power".
bool isEnergySaverPerferenceExist();
// Adds the system-wide entries that are missing; true when something was written.
bool createEnergySaverPerference();
// The per-host file exists and holds "AC Power", "UPSDefaultThresholds" and "UPS Power".
bool isEnergySaverPerferenceExistForUUID();
// Adds the per-host entries that are missing; true when something was written.
bool createEnergySaverPerferenceForUUID();
// Reads restart after power loss into daemon_setting; true when both dictionaries were there.
bool restoreEnergySaverPerference();
// Reads hibernation and the thresholds into daemon_setting; true when all three dictionaries
// were there.
bool restoreEnergySaverPerferenceForUUID();
// Rewrites threshold values of 0 to 1; false only when the per-host file cannot be opened.
bool correctUPSThresholdPerference();

// Change notices of the system-wide and the per-host file.
void energy_saver_preferences_callback(preference_notice notice);
void energy_saver_preferences_callback_for_uuid(preference_notice notice);
// TIMER_MONITOR_PLIST_EVENT: the 30-second re-read.
void ontimer_monitor_plist_event_callback();

// The per-host file of this host; nullopt without a host id.
std::optional<std::string> get_uuid_plist_path();

// The clamps applied to threshold values read from the preferences, shared with the application.
using valmon::clamp_threshold_level;
using valmon::clamp_threshold_minutes;

}  // namespace valmond
