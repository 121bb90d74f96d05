#include "client/halvex/core/preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace valmon::halvex {

namespace {

constexpr const char* kPreferencesKey = "Preferences";
// The map holds a few short entries: a settings file this large was not written by the
// application. It is neither read (parsing it would stall the window) nor kept.
constexpr qint64 kMaxSettingsFile = 1024 * 1024;

// Where QSettings keeps organisation "Qorvix", application "Orvane" on Linux; named here so its
// size can be checked before QSettings parses it.
QString settings_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Qorvix/Orvane.conf");
}

bool settings_oversized() {
    return QFileInfo(settings_path()).size() > kMaxSettingsFile;
}

QSettings app_settings() {
    return QSettings(settings_path(), QSettings::IniFormat);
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
    if (settings_oversized()) {
        return std::nullopt;
    }
    const QVariant stored = app_settings().value(kPreferencesKey);
    if (stored.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return stored.toMap();
}

void preferences::setPreferences(const QVariantMap& map) {
    if (settings_oversized()) {
        QFile::remove(settings_path());
    }
    QSettings settings = app_settings();
    settings.setValue(kPreferencesKey, map);
    settings.sync();
}

void preferences::removePreferences() {
    if (settings_oversized()) {
        QFile::remove(settings_path());
    }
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

std::optional<int> preferences::getPreferencesIndex(const QString& key, int count) {
    const QVariant value = getPreferencesValueforkey(key);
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
    return ok && index >= 0 && index < count ? std::optional<int>(static_cast<int>(index))
                                             : std::nullopt;
}

std::optional<QString> preferences::getPreferencesText(const QString& key, qsizetype maxLength) {
    const QVariant value = getPreferencesValueforkey(key);
    if (value.typeId() != QMetaType::QString || value.toString().size() > maxLength) {
        return std::nullopt;
    }
    return value.toString();
}

void preferences::setPreferencesValues(const QVariantMap& values) {
    QVariantMap map = copy_or_empty();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        set_or_remove(map, it.key(), it.value());
    }
    setPreferences(map);
}

}  // namespace valmon::halvex
