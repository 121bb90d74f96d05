#pragma once

#include <array>
#include <string_view>

// The keys of the power-management preference files, shared by the daemon, which reads them,
// and pmset, which writes them.
namespace valmon::prefs {

// Top level, both files.
inline constexpr std::string_view kAcPower = "AC Power";
inline constexpr std::string_view kUpsPower = "UPS Power";
// In the system-wide file's power-source dictionaries.
inline constexpr std::string_view kAutoRestart = "Automatic Restart On Power Loss";
// In the per-host file's power-source dictionaries.
inline constexpr std::string_view kHibernateMode = "Hibernate Mode";
// Top level, per-host file: the three UPS shutdown thresholds.
inline constexpr std::string_view kUpsThresholds = "UPSDefaultThresholds";
inline constexpr std::string_view kShutdownAfterMinutes = "UPSShutdownAfterMinutes";
inline constexpr std::string_view kShutdownAtMinutesLeft = "UPSShutdownAtMinutesLeft";
inline constexpr std::string_view kShutdownAtLevel = "UPSShutdownAtLevel";
// In each threshold entry.
inline constexpr std::string_view kEnabled = "Enabled";
inline constexpr std::string_view kValue = "Value";

inline constexpr std::array<std::string_view, 3> kThresholdEntries{
    kShutdownAfterMinutes, kShutdownAtMinutesLeft, kShutdownAtLevel};

}  // namespace valmon::prefs
