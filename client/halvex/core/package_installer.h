#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

class QProcess;

namespace valmon::halvex {

// Runs the installer on one of the application's packages as root (through pkexec, or directly
// when the application already runs as root) and reports when that process, and no other, has
// ended. The window keeps running meanwhile.
class packageInstaller : public QObject {
    Q_OBJECT

public:
    explicit packageInstaller(QObject* parent = nullptr);
    ~packageInstaller() override;

    // Starts the installer on `package`; false, with the reason in error(), when it is not a
    // program only root can change or cannot be started. One at a time.
    bool start(const std::string& package);
    bool isRunning() const { return m_task != nullptr; }
    // The installer's status when the new system is in place but its service is not running.
    static constexpr int kInstalledNotRunning = 2;
    // The status the last installer exited with; -1 when it did not exit.
    int exitStatus() const { return m_exit_status; }
    const QString& error() const { return m_error; }

signals:
    // The installer has ended: `ok` when it exited with status 0; otherwise `reason` says why
    // polkit refused to run it, or is its last line on standard error (what failed), or its
    // status.
    void ended(bool ok, const QString& reason);

private:
    void onFinished(int code, int status);

    QProcess* m_task{nullptr};  // child of this while it runs
    QString m_error;
    bool m_through_pkexec{false};
    int m_exit_status{-1};
};

}  // namespace valmon::halvex
