#include "client/halvex/core/preferences.h"

#include <QSettings>

namespace valmon::halvex {

namespace {

constexpr const char* kPreferencesKey = "Preferences";

QSettings app_settings() {
    return QSettings(QStringLiteral("Qorvix"), QStringLiteral("Orvane"));
}

// The stored map, or a new empty one: the start of every read-copy-write.
QVariantMap copy_or_empty() {
    return preferences::getPreferences().value_or(QVariantMap{});
}

void set_or_remove(QVariantMap& map, const QString& key, const QVariant& value) {
    if (value.isValid()) {
        map.insert(key, value);
    } else {
        map.remove(key);
    }
}

}  // namespace

std::optional<QVariantMap> preferences::getPreferences() {
    const QVariant stored = app_settings().value(kPreferencesKey);
    if (stored.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return stored.toMap();
}

void preferences::setPreferences(const QVariantMap& map) {
    QSettings settings = app_settings();
    settings.setValue(kPreferencesKey, map);
    settings.sync();
}

void preferences::removePreferences() {
    QSettings settings = app_settings();
    settings.remove(kPreferencesKey);
    settings.sync();
}

bool preferences::isPreferencesExits() {
    return getPreferences().has_value();
}

bool preferences::isPreferencesEnergyOptionExits() {
    const auto map = getPreferences();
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

void preferences::setPreferencesValue(const QVariant& value, const QString& key) {
    QVariantMap map = copy_or_empty();
    set_or_remove(map, key, value);
    setPreferences(map);
}

void preferences::preferencesRemoveValueforkey(const QString& key) {
    QVariantMap map = copy_or_empty();
    map.remove(key);
    setPreferences(map);
}

void preferences::setPreferencesValues(const QVariantMap& values) {
    QVariantMap map = copy_or_empty();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        set_or_remove(map, it.key(), it.value());
    }
    setPreferences(map);
}

}  // namespace valmon::halvex
