#include "client/halvex/core/settings_file.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <limits>
#include <string>

#include "client/halvex/core/settings_codec.h"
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

// Every byte of a regular file; empty when there is none yet. Anything else is not opened for
// reading: a FIFO would hold the window before it appears.
std::optional<QByteArray> file_bytes(const QString& path) {
    std::string bytes;
    switch (fs::read_regular_file(QFile::encodeName(path).toStdString(), bytes,
                                  std::numeric_limits<std::size_t>::max())) {
        case fs::read_result::ok:
            return QByteArray::fromStdString(bytes);
        case fs::read_result::missing:
            return QByteArray{};
        case fs::read_result::not_regular:
        case fs::read_result::too_large:
        case fs::read_result::failed:
            break;
    }
    return std::nullopt;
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

std::optional<QVariantMap> read_settings_file(const QString& path) {
    const std::optional<QByteArray> bytes = file_bytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    return decode_settings(*bytes);
}

std::optional<QString> settings_file_refusal(const QString& path) {
    const std::optional<mode_t> type = file_type(path);
    if (!type || *type == S_IFREG || *type == kUnknownType) {
        return std::nullopt;
    }
    return QStringLiteral(
               "The settings file %1 is %2: it is not read, and the window starts "
               "with its defaults.")
        .arg(path, type_name(*type));
}

bool write_settings_file(const QString& path, const QVariantMap& entries) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    const std::optional<QByteArray> bytes = encode_settings(entries, path);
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
