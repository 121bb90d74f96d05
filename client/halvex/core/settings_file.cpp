#include "client/halvex/core/settings_file.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

namespace valmon::halvex {

namespace {

// Each use gets a directory of its own, so QSettings never sees a path twice and always parses.
class scratchFile {
public:
    scratchFile() : m_dir(QDir::tempPath() + QStringLiteral("/orvane-XXXXXX")) {}
    bool valid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.filePath(QStringLiteral("settings.conf")); }

private:
    QTemporaryDir m_dir;
};

// Every byte written and flushed: a short write leaves no error behind on its own.
bool write_all(QFileDevice& file, const QByteArray& bytes) {
    return file.write(bytes) == bytes.size() && file.flush();
}

std::optional<QVariantMap> decode(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return QVariantMap{};
    }
    const scratchFile scratch;
    QFile file(scratch.path());
    if (!scratch.valid() || !file.open(QIODevice::WriteOnly) || !write_all(file, bytes)) {
        return std::nullopt;
    }
    file.close();
    const QSettings settings(scratch.path(), QSettings::IniFormat);
    QVariantMap entries;
    for (const QString& key : settings.allKeys()) {
        entries.insert(key, settings.value(key));
    }
    return entries;
}

// Compared as streamed, so that a NaN in a list equals itself.
QByteArray streamed(const QVariantMap& entries) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << entries;
    return bytes;
}

std::optional<QByteArray> encode(const QVariantMap& entries) {
    const scratchFile scratch;
    if (!scratch.valid()) {
        return std::nullopt;
    }
    {
        QSettings settings(scratch.path(), QSettings::IniFormat);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return std::nullopt;
        }
    }
    QFile file(scratch.path());
    if (!file.open(QIODevice::ReadOnly)) {
        return entries.isEmpty() ? std::optional<QByteArray>(QByteArray{}) : std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A scratch file cut short by a full disk reads back as something else.
    const std::optional<QVariantMap> read_back = decode(bytes);
    if (!read_back || streamed(*read_back) != streamed(entries)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<QVariantMap> read_settings_file(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return QVariantMap{};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return decode(file.readAll());
}

bool write_settings_file(const QString& path, const QVariantMap& entries) {
    const std::optional<QByteArray> bytes = encode(entries);
    if (!bytes || !QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !write_all(file, *bytes)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace valmon::halvex
