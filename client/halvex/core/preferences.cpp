/*
 * Keeps every preference as one map under a single key of the settings file, at the path QSettings
 * would use. Every setter reads the current map or starts an empty one, applies its changes, and
 * writes the whole map back. Invalid values remove keys. The typed getters accept an entry only
 * when its stored type and range match what the caller expects.
 */
#include "client/halvex/core/preferences.h"

#include <QStandardPaths>

#include "client/halvex/core/settings_file.h"
#include "client/halvex/core/settings_scratch.h"

namespace valmon::halvex {

namespace {

constexpr const char* kPreferencesKey = "Preferences";

// Where QSettings keeps organisation "Qorvix", application "Orvane" on Linux.
QString settings_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Qorvix/Orvane.conf");
}

void set_or_remove(QVariantMap& map, const QString& key, const QVariant& value) {
    if (value.isValid()) {
        map.insert(key, value);
    } else {
        map.remove(key);
    }
}

// Only the map's own line is written: whatever else the file holds stays as it is, and a file
// that could not be read whole is not written.
bool store_entry(const QString& key, const QVariant& value) {
    return write_settings_file(settings_path(), {{key, value}});
}

// The stored map, or a new empty one: the start of every read-copy-write.
QVariantMap copy_or_empty() {
    return preferences::getPreferences().value_or(QVariantMap{});
}

}  // namespace

std::optional<QVariantMap> preferences::getPreferences() {
    const QVariant stored = read_settings_file(settings_path(), {kPreferencesKey})
                                .value_or(QVariantMap{})
                                .value(kPreferencesKey);
    // A missing key yields an invalid QVariant, whose type is not a map, so an absent entry and a
    // non-map value both read as nullopt.
    if (stored.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return stored.toMap();
}

bool preferences::setPreferences(const QVariantMap& map) {
    return store_entry(kPreferencesKey, map);
}

bool preferences::removePreferences() {
    return store_entry(kPreferencesKey, QVariant{});
}

bool preferences::isPreferencesExits() {
    return getPreferences().has_value();
}

bool preferences::isPreferencesEnergyOptionExits() {
    const auto map = getPreferences();
    // The CO2 unit and ratio must both be present; either one alone counts as no energy options.
    return map && map->contains(kPrefCo2Unit) && map->contains(kPrefCo2Ratio);
}

bool preferences::isPreferencesEnergyDataExits() {
    const auto map = getPreferences();
    return map && map->contains(kPrefEnergyPeriod) && map->contains(kPrefEnergyPickDate);
}

QVariant preferences::getPreferencesValueforkey(const QString& key) {
    const auto map = getPreferences();
    return map ? map->value(key) : QVariant{};
}

bool preferences::setPreferencesValue(const QVariant& value, const QString& key) {
    return setPreferencesValues({{key, value}});
}

bool preferences::preferencesRemoveValueforkey(const QString& key) {
    return setPreferencesValues({{key, QVariant{}}});
}

std::optional<int> preferences::getPreferencesIndex(const QString& key, int count) {
    const QVariant value = getPreferencesValueforkey(key);
    // Only integer types pass: a stored string such as "2" or a double is rejected, not converted,
    // so the caller falls back to its default.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            break;
        default:
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong index = value.toLongLong(&ok);
    // The range is checked on the 64-bit value before narrowing. With count 3, a stored 5 or -1
    // gives nullopt and a stored 2 gives 2.
    return ok && index >= 0 && index < count ? std::optional<int>(static_cast<int>(index))
                                             : std::nullopt;
}

std::optional<QString> preferences::getPreferencesText(const QString& key, qsizetype maxLength) {
    const QVariant value = getPreferencesValueforkey(key);
    // Length is counted in QString UTF-16 code units, checked against maxLength inclusively.
    if (value.typeId() != QMetaType::QString || value.toString().size() > maxLength) {
        return std::nullopt;
    }
    return value.toString();
}

bool preferences::setPreferencesValues(const QVariantMap& values) {
    // Keys absent from `values` keep their stored values. With no stored map, the result holds
    // only the valid values given.
    QVariantMap map = copy_or_empty();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        set_or_remove(map, it.key(), it.value());
    }
    return setPreferences(map);
}

std::optional<QString> preferences::tidySettingsFile() {
    remove_settings_leftovers(settings_path());
    return settings_file_refusal(settings_path());
}

}  // namespace valmon::halvex
