/*
 * Makes the settings directory unusable for the object's lifetime: the constructor renames an
 * existing directory to a ".away" sibling and creates a regular file at its path, and the
 * destructor removes that file and renames the directory back.
 */
#include "client/halvex/tests/runtime/blocked_settings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace valmon::halvex::test {

namespace {

QString settings_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Qorvix");
}

QString away(const QString& dir) {
    return dir + QStringLiteral(".away");
}

}  // namespace

QString settings_file() {
    return settings_dir() + QStringLiteral("/Orvane.conf");
}

blockedSettings::blockedSettings() : m_dir(settings_dir()) {
    m_moved = QDir().exists(m_dir) && QDir().rename(m_dir, away(m_dir));
    QFile file(m_dir);
    m_blocked = file.open(QIODevice::WriteOnly);
}

blockedSettings::~blockedSettings() {
    QFile::remove(m_dir);
    if (m_moved) {
        QDir().rename(away(m_dir), m_dir);
    }
}

}  // namespace valmon::halvex::test
