#pragma once

#include <QString>

namespace valmon::halvex::test {

// While it lives, the application's settings directory is a regular file: nothing can be read or
// written there, not even by root, as on a disk that is full or read-only. The directory comes
// back as it was.
class blockedSettings {
public:
    blockedSettings();
    ~blockedSettings();
    blockedSettings(const blockedSettings&) = delete;
    blockedSettings& operator=(const blockedSettings&) = delete;

    bool blocked() const { return m_blocked; }

private:
    QString m_dir;
    bool m_moved{false};
    bool m_blocked{false};
};

// The settings file the preferences live in.
QString settings_file();

}  // namespace valmon::halvex::test
