#include "client/halvex/core/package_installer.h"

#include <QProcess>

#include "client/halvex/core/authorization_refusal.h"
#include "client/halvex/core/command_process.h"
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
    const std::string installer = paths::installer_tool();
    if (!auth::trusted_program(installer)) {
        m_error = QStringLiteral("The installer is missing or not a file only root can change.");
        return false;
    }
    m_through_pkexec = !auth::running_as_root();
    // The path the policy pins, not where its links lead: pkexec matches the action by it.
    const std::vector<std::string> command =
        auth::installer_command(!m_through_pkexec, installer, package);
    auto* task = new QProcess(this);
    // Its standard error tells why it failed; nothing is written to it.
    task->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    task->setStandardInputFile(QProcess::nullDevice());
    connect(task, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) { onFinished(code, status); });
    start_command(*task, command);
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
    m_exit_status = status == QProcess::NormalExit ? code : -1;
    const QByteArray errors = task->readAllStandardError();
    QString reason = last_line(errors);
    if (m_through_pkexec && status == QProcess::NormalExit) {
        // pkexec's own refusal, said plainly rather than in its last line.
        const QString refusal = refusal_text(
            pkexec_refusal(code, std::string_view(errors.constData(), std::size_t(errors.size()))));
        if (!refusal.isEmpty()) {
            reason = refusal;
        }
    }
    if (!ok && reason.isEmpty()) {
        reason = status == QProcess::NormalExit
                     ? QStringLiteral("The installer failed with status %1.").arg(code)
                     : QStringLiteral("The installer was stopped.");
    }
    task->deleteLater();
    emit ended(ok, reason);
}

}  // namespace valmon::halvex
