#pragma once

// Changes to the settings whose master copy is the power-management preferences go through the
// pmset tool; the preference watch then brings the committed values back into daemon_setting.
// Each request runs the tool, waits for it, logs its outcome and returns whether the tool
// succeeded.
namespace valmond {

// Restart after a power loss while on UPS power.
bool request_auto_startup_os(bool on);
// Hibernate (mode 25) instead of sleeping (mode 0).
bool request_sleep_change_to_hibernate(bool on);
// The three computer-shutdown thresholds; a threshold not enabled is switched off.
bool request_power_outage_shutdown_os(bool enabled, int minutes);
bool request_low_runtime_shutdown_os(bool enabled, int minutes);
bool request_low_battery_shutdown_os(bool enabled, int percent);

}  // namespace valmond
