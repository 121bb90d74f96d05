#include "client/halvex/core/auth_pipe_ipc.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <optional>

#include "client/halvex/core/child_disposal.h"
#include "client/halvex/core/env_setting.h"
#include "client/halvex/core/privileged_reply.h"
#include "client/halvex/core/utility.h"
#include "platform/auth/authorization.h"
#include "platform/auth/trusted_program.h"
#include "platform/paths/paths.h"

namespace valmon::halvex {

namespace {

constexpr std::chrono::milliseconds kDefaultDeadline{60000};
// How long a reply that may still lack a script's last newline waits for the next byte.
constexpr int kUndecidedEndWaitMs = 500;
constexpr std::chrono::milliseconds kMaxDeadline{600000};

std::optional<std::vector<std::string>> relay_command(bool authorized) {
    const std::string relay = paths::app_resources() + "/valpipe";
    if (!authorized) {
        if (!auth::may_start(relay)) {
            utility::instance().printLog("The relay is not a file only root can change.");
            return std::nullopt;
        }
        return std::vector<std::string>{relay, paths::user_socket()};
    }
    const std::optional<std::string> trusted = auth::trusted_program(relay);
    if (!trusted) {
        utility::instance().printLog("The relay is not a file only root can change.");
        return std::nullopt;
    }
    return auth::relay_command(auth::running_as_root(), *trusted, paths::privileged_socket());
}

}  // namespace

authPipeIpc::authPipeIpc(std::chrono::milliseconds deadline) : m_deadline{deadline} {}

authPipeIpc::~authPipeIpc() {
    close();
    wait();
}

std::chrono::milliseconds authPipeIpc::request_deadline() {
    return milliseconds_setting("ORVANE_AUTH_DEADLINE_MS", kDefaultDeadline, kMaxDeadline);
}

int authPipeIpc::remaining_ms() const {
    return static_cast<int>(std::max<qint64>(0, m_deadline.count() - m_started.elapsed()));
}

bool authPipeIpc::create(bool authorized, bool alone) {
    if (m_task || alone) {
        return false;
    }
    const std::optional<std::vector<std::string>> command = relay_command(authorized);
    if (!command) {
        return false;
    }
    QStringList arguments;
    for (auto it = command->begin() + 1; it != command->end(); ++it) {
        arguments.append(QString::fromStdString(*it));
    }
    m_started.start();
    auto task = std::make_unique<QProcess>();
    task->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // An absolute path: QProcess then neither searches PATH nor looks in the working directory.
    task->start(QString::fromStdString(command->front()), arguments);
    if (!task->waitForStarted(std::max(remaining_ms(), 1))) {
        return false;
    }
    m_task = std::move(task);
    return true;
}

bool authPipeIpc::write(const QByteArray& text) {
    if (!m_task || m_task->state() != QProcess::Running) {
        return false;
    }
    if (m_task->write(text) != text.size()) {
        utility::instance().printLog("write pipe fail.");
        return false;
    }
    return true;
}

bool authPipeIpc::waitForBytes(int wait_ms) {
    if (m_task->bytesAvailable() > 0) {
        return true;
    }
    const int left = std::min(wait_ms, remaining_ms());
    return left > 0 && m_task->state() != QProcess::NotRunning && m_task->waitForReadyRead(left);
}

bool authPipeIpc::read(QByteArray& out) {
    if (!m_task) {
        return false;
    }
    privilegedReply reply;
    while (!reply.complete() &&
           waitForBytes(reply.undecided() ? kUndecidedEndWaitMs : remaining_ms())) {
        const QByteArray bytes = m_task->readAll();
        reply.append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    out.append(QByteArray::fromStdString(reply.text()));
    return true;
}

void authPipeIpc::close() {
    if (m_task) {
        m_task->closeWriteChannel();
    }
}

void authPipeIpc::wait() {
    if (!m_task) {
        return;
    }
    if (m_task->state() != QProcess::NotRunning && !m_task->waitForFinished(remaining_ms())) {
        // A child that outlived its wait is killed at once.
        dispose_child(m_task.release(), std::chrono::milliseconds::zero());
        return;
    }
    m_task.reset();
}

}  // namespace valmon::halvex
