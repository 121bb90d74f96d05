#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// Everything the application and its chart remember between runs: one map stored under the key
// "Preferences" in the application's QSettings (organisation "Qorvix", application "Orvane";
// XDG_CONFIG_HOME decides where). Every write rewrites the whole map at once and answers whether
// it reached the file; the file's other lines stay as they are. A file that could not be read
// whole reads as no map and is never written.
namespace valmon::halvex {

inline constexpr const char* kPrefToolbarPage = "ToolbarPage";
inline constexpr const char* kPrefConfigTabView = "ConfigTabView";
inline constexpr const char* kPrefDaemonNotInstallAlert = "HasDispalyDaemonNotInstallAlert";
inline constexpr const char* kPrefModelName = "ModelName";
inline constexpr const char* kPrefRatingPower = "RatingPower";
inline constexpr const char* kPrefLastPowerEvent = "LastPowerEvent";
inline constexpr const char* kPrefLastPowerEventDuring = "LastPowerEventDuring";
inline constexpr const char* kPrefLastPowerEventDate = "LastPowerEventDate";
inline constexpr const char* kPrefEnergyPeriod = "EnergyPeriod";
inline constexpr const char* kPrefEnergyUnit = "EnergyUnit";
inline constexpr const char* kPrefEnergyPickDate = "EnergyPickDate";
inline constexpr const char* kPrefEnergyPlotData = "EnergyPlotData";
inline constexpr const char* kPrefCo2Unit = "Co2Unit";
inline constexpr const char* kPrefCo2Ratio = "Co2Ratio";
inline constexpr const char* kPrefCostCurrency = "CostCurrency";
inline constexpr const char* kPrefCostRatio = "CostRatio";
inline constexpr const char* kPrefCostCustom = "CostCustom";

class preferences {
public:
    // The stored map, or nullopt when there is none or the stored value is not a map.
    static std::optional<QVariantMap> getPreferences();
    static bool setPreferences(const QVariantMap& map);
    static bool removePreferences();
    static bool isPreferencesExits();
    static bool isPreferencesEnergyOptionExits();
    static bool isPreferencesEnergyDataExits();
    // An invalid QVariant when absent.
    static QVariant getPreferencesValueforkey(const QString& key);
    // An invalid `value` removes the key.
    static bool setPreferencesValue(const QVariant& value, const QString& key);
    static bool preferencesRemoveValueforkey(const QString& key);
    // An entry read as the caller expects it, or nothing when it is absent, of another type or
    // out of range: a damaged entry then falls back to its default. An integer 0..count-1; a
    // text of at most `maxLength` characters.
    static std::optional<int> getPreferencesIndex(const QString& key, int count);
    static std::optional<QString> getPreferencesText(const QString& key, qsizetype maxLength);
    // Several keys in one read-copy-write (the chart's options); invalid values remove.
    static bool setPreferencesValues(const QVariantMap& values);
    // At launch: removes what writes cut short by a crash left beside the settings file, and
    // answers why the file will be neither read nor written (something other than a file in its
    // place, too large, unreadable).
    static std::optional<QString> tidySettingsFile();
};

}  // namespace valmon::halvex
