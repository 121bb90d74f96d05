#pragma once

#include <QString>
#include <QTemporaryFile>

// QSettings writes only to files, so the settings are encoded in a scratch file beside the
// settings file: on the disk the write needs anyway, never in TMPDIR. Its name holds the writing
// process's id, so that leftovers of a process that ended mid-write can be told from another
// window's write in progress.
namespace valmon::halvex {

class settingsScratch {
public:
    // A new empty file next to `settings_path`, removed when this object ends.
    explicit settingsScratch(const QString& settings_path);
    bool valid() const { return m_valid; }
    QString path() const { return m_file.fileName(); }

private:
    QTemporaryFile m_file;
    bool m_valid{false};
};

// Removes what the writes of processes no longer running left beside `settings_path`.
void remove_settings_leftovers(const QString& settings_path);

}  // namespace valmon::halvex
