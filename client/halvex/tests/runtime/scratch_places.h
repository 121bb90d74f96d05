#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>

#include "tests/support/temp_dir.h"

namespace valmon::halvex::test {

// While it lives, TMPDIR names a directory the settings code must not need: one that does not
// exist and cannot be made, or a tiny tmpfs filled to the last byte (in a mount namespace of this
// thread's own, so nothing outside the test sees it). TMPDIR comes back as it was.
class unusableTmpdir {
public:
    enum class kind { missing, full };
    explicit unusableTmpdir(kind what);
    ~unusableTmpdir();
    unusableTmpdir(const unusableTmpdir&) = delete;
    unusableTmpdir& operator=(const unusableTmpdir&) = delete;

    // False when the tmpfs could not be mounted (no mount namespace without root).
    bool ready() const { return m_ready; }
    // What TMPDIR holds beyond what made it full (nothing while it is missing).
    QStringList added() const;

private:
    test_support::TempDir m_base{"orvtmp"};
    QString m_dir;
    QByteArray m_saved;
    bool m_had{false};
    bool m_mounted{false};
    bool m_ready{false};
};

// A FIFO at `path` while it lives. A reader that opens it is not left waiting for ever: a writer
// opens and closes it at once, so that the reader sees it empty.
class settingsFifo {
public:
    explicit settingsFifo(const QString& path);
    ~settingsFifo();
    settingsFifo(const settingsFifo&) = delete;
    settingsFifo& operator=(const settingsFifo&) = delete;

    bool made() const { return m_made; }
    // Still a FIFO: nothing replaced it.
    bool intact() const;

private:
    QString m_path;
    bool m_made{false};
    std::atomic<bool> m_stop{false};
    std::thread m_writer;
};

// Runs `body` in a child process as the unprivileged user 65534, who owns XDG_CONFIG_HOME
// meanwhile: what root may do anywhere (make a directory in "/") is then out of reach. The
// child's exit status: 0 when `body` held.
int exit_status_as_user(const std::function<bool()>& body);

// Every name in `dir` (hidden ones included).
QStringList names_in(const QString& dir);

}  // namespace valmon::halvex::test
