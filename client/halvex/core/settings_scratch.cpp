#include "client/halvex/core/settings_scratch.h"

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace valmon::halvex {

namespace {

QString scratch_prefix(const QFileInfo& settings) {
    return settings.fileName() + QStringLiteral(".scratch-");
}

// The process that wrote a scratch file (and the lock QSettings keeps beside it) is gone.
bool writer_ended(const QString& name, const QString& prefix) {
    bool ok = false;
    const qint64 pid = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
    if (!ok || pid <= 0 || pid == ::getpid()) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

}  // namespace

settingsScratch::settingsScratch(const QString& settings_path) {
    const QFileInfo settings(settings_path);
    m_file.setFileTemplate(settings.absolutePath() + QLatin1Char('/') + scratch_prefix(settings) +
                           QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    // Named now: an unnamed file (O_TMPFILE) gets its name on first asking.
    m_valid = m_file.open() && !m_file.fileName().isEmpty();
    m_file.close();
}

void remove_settings_leftovers(const QString& settings_path) {
    const QFileInfo settings(settings_path);
    const QString prefix = scratch_prefix(settings);
    const QDir dir = settings.absoluteDir();
    for (const QString& name :
         dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        if (writer_ended(name, prefix)) {
            QFile::remove(dir.filePath(name));
        }
    }
}

}  // namespace valmon::halvex
