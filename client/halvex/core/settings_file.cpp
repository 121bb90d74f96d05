#include "client/halvex/core/settings_file.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <string>

#include "client/halvex/core/settings_codec.h"
#include "client/halvex/core/settings_lines.h"
#include "platform/fs/atomic_file.h"

namespace valmon::halvex {

namespace {

// What is at the path, links followed: its file type, 0 when it cannot be told; nothing when
// nothing is there yet (a link to a file not yet made included).
constexpr mode_t kUnknownType = 0;
std::optional<mode_t> file_type(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return errno == ENOENT ? std::nullopt : std::optional<mode_t>(kUnknownType);
    }
    return info.st_mode & S_IFMT;
}

// A settings file this large was not written by the window nor by hand: it is neither read
// (the window would hold a copy of it at every store) nor replaced.
constexpr std::size_t kMaxSettingsFile = std::size_t{16} * 1024 * 1024;
// The window's own map holds a few short entries: a longer line of its key was not written by it,
// and would stall the window at every read. It reads as no value, and the next store replaces it.
constexpr qsizetype kMaxOwnLine = qsizetype{1024} * 1024;

// Every byte of a regular file, or why there are none: nothing there yet reads as empty. Anything
// else is not opened for reading: a FIFO would hold the window before it appears.
fs::read_result read_bytes(const QString& path, QByteArray& bytes) {
    // Told by its size: a file far too large is not read at every store that fails on it.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) > kMaxSettingsFile) {
        return fs::read_result::too_large;
    }
    std::string read;
    const fs::read_result result =
        fs::read_regular_file(QFile::encodeName(path).toStdString(), read, kMaxSettingsFile);
    if (result == fs::read_result::ok) {
        bytes = QByteArray::fromStdString(read);
    } else if (result == fs::read_result::missing) {
        bytes.clear();
        return fs::read_result::ok;
    }
    return result;
}

std::optional<QByteArray> file_bytes(const QString& path) {
    QByteArray bytes;
    return read_bytes(path, bytes) == fs::read_result::ok ? std::optional(bytes) : std::nullopt;
}

// The values of the file's lines of the window's keys.
std::optional<QVariantMap> decode_lines(const QMap<QString, QByteArray>& lines) {
    QByteArray section;
    for (const QByteArray& line : lines) {
        if (line.size() <= kMaxOwnLine) {
            section += line + '\n';
        }
    }
    return section.isEmpty() ? QVariantMap{} : decode_settings("[General]\n" + section);
}

// The lines QSettings writes for `entries`, by key.
std::optional<QMap<QString, QByteArray>> encode_lines(const QVariantMap& entries,
                                                      const QString& settings_path) {
    if (entries.isEmpty()) {
        return QMap<QString, QByteArray>{};
    }
    const std::optional<QByteArray> bytes = encode_settings(entries, settings_path);
    if (!bytes) {
        return std::nullopt;
    }
    QMap<QString, QByteArray> lines = general_entry_lines(*bytes, entries.keys());
    if (lines.size() != entries.size()) {
        return std::nullopt;
    }
    return lines;
}

QString type_name(mode_t type) {
    switch (type) {
        case S_IFIFO:
            return QStringLiteral("a FIFO");
        case S_IFDIR:
            return QStringLiteral("a directory");
        case S_IFSOCK:
            return QStringLiteral("a socket");
        case S_IFCHR:
        case S_IFBLK:
            return QStringLiteral("a device");
        default:
            return QStringLiteral("not a regular file");
    }
}

}  // namespace

std::optional<QVariantMap> read_settings_file(const QString& path, const QStringList& keys) {
    const std::optional<QByteArray> bytes = file_bytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    return decode_lines(general_entry_lines(*bytes, keys));
}

std::optional<QString> settings_file_refusal(const QString& path) {
    const std::optional<mode_t> type = file_type(path);
    if (type && *type != S_IFREG && *type != kUnknownType) {
        return QStringLiteral(
                   "The settings file %1 is %2: it is not read, and the window starts "
                   "with its defaults.")
            .arg(path, type_name(*type));
    }
    QByteArray bytes;
    switch (read_bytes(path, bytes)) {
        case fs::read_result::too_large:
            return QStringLiteral(
                       "The settings file %1 is larger than %2 MiB: it is neither read nor "
                       "written, and the window starts with its defaults.")
                .arg(path)
                .arg(kMaxSettingsFile / (1024 * 1024));
        case fs::read_result::failed:
            return QStringLiteral(
                       "The settings file %1 could not be read: it is not written, and the "
                       "window starts with its defaults.")
                .arg(path);
        case fs::read_result::ok:
        case fs::read_result::missing:
        case fs::read_result::not_regular:
            break;
    }
    return std::nullopt;
}

bool write_settings_file(const QString& path, const QVariantMap& entries) {
    const std::optional<QByteArray> old_bytes = file_bytes(path);
    if (!old_bytes || !QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QVariantMap kept;
    QMap<QString, QByteArray> lines;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value().isValid()) {
            kept.insert(it.key(), it.value());
        } else {
            lines.insert(it.key(), QByteArray{});  // an empty line removes the key
        }
    }
    const std::optional<QMap<QString, QByteArray>> kept_lines = encode_lines(kept, path);
    if (!kept_lines) {
        return false;
    }
    lines.insert(*kept_lines);
    const std::optional<QByteArray> bytes = with_general_entry_lines(*old_bytes, lines);
    if (!bytes) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace valmon::halvex
