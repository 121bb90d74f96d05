#include "client/halvex/core/package_installer.h"

#include <QProcess>
#include <QStringList>
#include <optional>

#include "platform/auth/authorization.h"
#include "platform/auth/trusted_program.h"
#include "platform/paths/paths.h"

namespace valmon::halvex {

namespace {

constexpr int kStartWaitMs = 10000;

// The last non-empty line: the installer's own one comes after whatever its scripts wrote.
QString last_line(const QByteArray& text) {
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return QString::fromUtf8(lines.isEmpty() ? QByteArray{} : lines.last().trimmed());
}

}  // namespace

packageInstaller::packageInstaller(QObject* parent) : QObject(parent) {}

packageInstaller::~packageInstaller() {
    // The child is ended with this object; its end is nobody's news then.
    if (m_task != nullptr) {
        m_task->disconnect(this);
    }
}

bool packageInstaller::start(const std::string& package) {
    if (m_task != nullptr) {
        m_error = QStringLiteral("The installer is already running.");
        return false;
    }
    const std::optional<std::string> installer = auth::trusted_program(paths::installer_tool());
    if (!installer) {
        m_error = QStringLiteral("The installer is missing or not a file only root can change.");
        return false;
    }
    const std::vector<std::string> command =
        auth::installer_command(auth::running_as_root(), *installer, package);
    QStringList arguments;
    for (auto it = command.begin() + 1; it != command.end(); ++it) {
        arguments.append(QString::fromStdString(*it));
    }
    auto* task = new QProcess(this);
    // Its standard error tells why it failed; nothing is written to it.
    task->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    task->setStandardInputFile(QProcess::nullDevice());
    connect(task, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) { onFinished(code, status); });
    task->start(QString::fromStdString(command.front()), arguments);
    if (!task->waitForStarted(kStartWaitMs)) {
        m_error = QStringLiteral("The installer could not be started: %1").arg(task->errorString());
        task->disconnect(this);
        task->deleteLater();
        return false;
    }
    m_task = task;
    m_error.clear();
    return true;
}

void packageInstaller::onFinished(int code, int status) {
    QProcess* const task = m_task;
    m_task = nullptr;
    const bool ok = status == QProcess::NormalExit && code == 0;
    QString reason = last_line(task->readAllStandardError());
    if (!ok && reason.isEmpty()) {
        reason = status == QProcess::NormalExit
                     ? QStringLiteral("The installer failed with status %1.").arg(code)
                     : QStringLiteral("The installer was stopped.");
    }
    task->deleteLater();
    emit ended(ok, reason);
}

}  // namespace valmon::halvex
