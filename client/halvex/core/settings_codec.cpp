#include "client/halvex/core/settings_codec.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QSettings>

#include "client/halvex/core/settings_scratch.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::halvex {

namespace {

// Every byte written and flushed: a short write leaves no error behind on its own.
bool write_all(QFileDevice& file, const QByteArray& bytes) {
    return file.write(bytes) == bytes.size() && file.flush();
}

// QSettings skips parsing a path it has parsed before when its size and modification time are
// unchanged. A memory file's path names a descriptor number that comes back for other bytes, so
// its time is taken from its contents: equal size and time then mean equal bytes, but for a
// hash collision.
bool stamp_with_contents(int fd, const QByteArray& bytes) {
    const std::size_t hash = qHash(bytes, 0);
    constexpr std::size_t kSecondsRange = std::size_t{1} << 31;
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>((hash / 1000) % kSecondsRange),
                                static_cast<long>(hash % 1000) * 1'000'000L}};
    return ::futimens(fd, times) == 0;
}

QVariantMap entries_of(const QSettings& settings) {
    QVariantMap entries;
    for (const QString& key : settings.allKeys()) {
        if (!key.isEmpty() && settings.contains(key)) {
            entries.insert(key, settings.value(key));
        }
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

// The file QSettings writes for `entries`, through a scratch file that is gone on return.
std::optional<QByteArray> write_through_scratch(const QVariantMap& entries,
                                                const QString& settings_path) {
    const settingsScratch scratch(settings_path);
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
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<QVariantMap> decode_settings(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return QVariantMap{};
    }
    const runloop::UniqueFd memory(::memfd_create("orvane-settings", MFD_CLOEXEC));
    if (!memory) {
        return std::nullopt;
    }
    QFile file;
    if (!file.open(memory.get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
        !write_all(file, bytes) || !stamp_with_contents(memory.get(), bytes)) {
        return std::nullopt;
    }
    const QSettings settings(QStringLiteral("/proc/self/fd/%1").arg(memory.get()),
                             QSettings::IniFormat);
    if (settings.status() == QSettings::AccessError) {
        return std::nullopt;
    }
    return entries_of(settings);
}

std::optional<QByteArray> encode_settings(const QVariantMap& entries,
                                          const QString& settings_path) {
    std::optional<QByteArray> bytes = write_through_scratch(entries, settings_path);
    if (!bytes) {
        return std::nullopt;
    }
    // A scratch file cut short by a full disk reads back as something else.
    const std::optional<QVariantMap> read_back = decode_settings(*bytes);
    if (!read_back) {
        return std::nullopt;
    }
    if (streamed(*read_back) == streamed(entries)) {
        return bytes;
    }
    // An entry the format cannot hold exactly as given (a hand-written list that reads back as
    // another kind of list): accepted when what was read back has every key and writes the very
    // same bytes, so that nothing was lost on the way.
    if (read_back->keys() != entries.keys() ||
        write_through_scratch(*read_back, settings_path) != bytes) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace valmon::halvex
