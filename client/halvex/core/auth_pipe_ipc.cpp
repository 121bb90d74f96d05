#include "client/halvex/core/auth_pipe_ipc.h"

#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "client/halvex/core/authorization_refusal.h"
#include "client/halvex/core/child_disposal.h"
#include "client/halvex/core/command_process.h"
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
// How often a relay started through pkexec is looked at until pkexec has started it.
constexpr int kPromptLookMs = 100;
constexpr std::string_view kRelayName = "valpipe";
// The least a relay is given to end by itself once its input is closed.
constexpr qint64 kEndGraceMs = 1000;
// What is kept of the relay's standard error: pkexec's reason for a refusal is its last line.
constexpr qsizetype kMaxErrorBytes = 4096;

std::optional<std::vector<std::string>> relay_command(bool authorized) {
    const std::string relay = paths::app_resources() + "/" + std::string{kRelayName};
    if (!authorized) {
        if (!auth::may_start(relay)) {
            utility::instance().printLog("The relay is not a file only root can change.");
            return std::nullopt;
        }
        return std::vector<std::string>{relay, paths::user_socket()};
    }
    if (!auth::trusted_program(relay)) {
        utility::instance().printLog("The relay is not a file only root can change.");
        return std::nullopt;
    }
    // The path the policy pins, not where its links lead: pkexec matches the action by it.
    return auth::relay_command(auth::running_as_root(), relay, paths::privileged_socket());
}

// Whether process `pid` runs the relay: pkexec runs it in its own place, under the relay's name.
// Unknown (the process hidden) counts as not yet.
bool runs_relay(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) {
        return false;
    }
    return comm.readAll().trimmed() ==
           QByteArray::fromRawData(kRelayName.data(), kRelayName.size());
}

}  // namespace

authPipeIpc::authPipeIpc(std::chrono::milliseconds deadline, QObject* parent)
    : QObject(parent),
      m_deadline{deadline},
      m_deadline_timer(new QTimer(this)),
      m_undecided_timer(new QTimer(this)),
      m_prompt_timer(new QTimer(this)) {
    m_deadline_timer->setSingleShot(true);
    m_deadline_timer->setTimerType(Qt::PreciseTimer);
    m_undecided_timer->setSingleShot(true);
    m_undecided_timer->setInterval(kUndecidedEndWaitMs);
    connect(m_deadline_timer, &QTimer::timeout, this, &authPipeIpc::deadlinePassed);
    connect(m_undecided_timer, &QTimer::timeout, this, &authPipeIpc::finish);
    m_prompt_timer->setInterval(kPromptLookMs);
    connect(m_prompt_timer, &QTimer::timeout, this, &authPipeIpc::watchPrompt);
}

authPipeIpc::~authPipeIpc() {
    close();
}

std::chrono::milliseconds authPipeIpc::request_deadline() {
    return milliseconds_setting("ORVANE_AUTH_DEADLINE_MS", kDefaultDeadline, kMaxDeadline);
}

bool authPipeIpc::create(bool authorized, bool alone) {
    if (m_task || alone) {
        return false;
    }
    const std::optional<std::vector<std::string>> command = relay_command(authorized);
    if (!command) {
        return false;
    }
    m_through_pkexec = authorized && !auth::running_as_root();
    auto task = std::make_unique<QProcess>();
    connect(task.get(), &QProcess::readyReadStandardOutput, this, &authPipeIpc::takeBytes);
    connect(task.get(), &QProcess::readyReadStandardError, this, &authPipeIpc::takeErrors);
    connect(task.get(), &QProcess::finished, this, [this](int status, QProcess::ExitStatus how) {
        m_exited = how == QProcess::NormalExit;
        m_status = status;
        relayEnded();
    });
    connect(task.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_started_ok = false;
            relayEnded();
        }
    });
    // Whether the program could be run is learnt on the event loop.
    start_command(*task, *command);
    if (task->state() == QProcess::NotRunning) {
        return false;
    }
    m_task = std::move(task);
    if (m_through_pkexec) {
        // A password prompt may be out: no deadline until pkexec has started the relay.
        m_prompt_timer->start();
    } else {
        m_started.start();
        m_deadline_timer->start(m_deadline);
    }
    return true;
}

bool authPipeIpc::awaitingPassword() const {
    return m_through_pkexec && !m_started.isValid() && m_task &&
           m_task->state() != QProcess::NotRunning && !runs_relay(m_task->processId());
}

void authPipeIpc::watchPrompt() {
    if (!m_task || awaitingPassword()) {
        return;
    }
    m_prompt_timer->stop();
    m_started.start();
    m_deadline_timer->start(m_deadline);
    emit relayStarted();
}

bool authPipeIpc::giveUp() {
    if (m_replied || !awaitingPassword()) {
        return false;
    }
    // Delivered only while pkexec is still the user's process: once root, it runs the relay.
    const auto pid = pid_t(m_task->processId());
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0) {
        return false;
    }
    m_given_up = true;
    m_replied = true;
    close();
    emit replied({});
    return true;
}

bool authPipeIpc::write(const QByteArray& text) {
    if (!m_task || m_task->state() == QProcess::NotRunning) {
        return false;
    }
    if (m_task->write(text) != text.size()) {
        utility::instance().printLog("write pipe fail.");
        return false;
    }
    return true;
}

bool authPipeIpc::read() {
    // The relay's output is taken as it arrives, from create() on.
    return m_task != nullptr;
}

void authPipeIpc::takeBytes() {
    if (!m_task) {
        return;
    }
    const QByteArray bytes = m_task->readAll();
    m_reply.append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (m_replied) {
        // Only a message of the daemon's own, not a push, says it has read the request.
        if (!m_reply.text().empty()) {
            close();
            emit answeredLate();
        }
        return;
    }
    if (m_reply.complete()) {
        finish();
    } else if (m_reply.undecided() && !bytes.isEmpty()) {
        m_undecided_timer->start();
    }
}

void authPipeIpc::takeErrors() {
    if (!m_task) {
        return;
    }
    const QByteArray bytes = m_task->readAllStandardError();
    // Passed on as the relay's own messages always were.
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    m_errors.append(bytes);
    if (m_errors.size() > kMaxErrorBytes) {
        m_errors.remove(0, m_errors.size() - kMaxErrorBytes);
    }
}

void authPipeIpc::relayEnded() {
    takeBytes();
    takeErrors();
    if (!m_task) {
        return;
    }
    if (m_through_pkexec) {
        const std::string_view errors(m_errors.constData(), std::size_t(m_errors.size()));
        m_refusal = refusal_text(!m_started_ok ? auth_refusal::failed
                                 : m_exited    ? pkexec_refusal(m_status, errors)
                                               : auth_refusal::none);
    }
    if (m_replied) {
        close();
        emit answeredLate();
        return;
    }
    finish();
}

void authPipeIpc::deadlinePassed() {
    takeBytes();
    if (!m_task || m_replied) {
        return;
    }
    const std::string text = m_reply.text();
    m_replied = true;
    m_undecided_timer->stop();
    if (!text.empty()) {
        close();
    }
    // Nothing of a reply: the relay is kept, its input open, until the daemon answers.
    emit replied(QByteArray::fromStdString(text));
}

void authPipeIpc::finish() {
    if (m_replied) {
        return;
    }
    m_replied = true;
    const QByteArray text = QByteArray::fromStdString(m_reply.text());
    close();
    emit replied(text);
}

void authPipeIpc::close() {
    m_deadline_timer->stop();
    m_undecided_timer->stop();
    m_prompt_timer->stop();
    if (!m_task) {
        return;
    }
    // Left waiting, pkexec would still run the request once the password is given.
    if (awaitingPassword()) {
        end_child_group(*m_task, std::chrono::milliseconds(kEndGraceMs));
    }
    m_task->disconnect(this);
    const qint64 left = m_started.isValid() ? m_deadline.count() - m_started.elapsed() : 0;
    // A relay ends once its input has; one that does not, by what is left of the deadline.
    let_child_end(m_task.release(), std::chrono::milliseconds(std::max<qint64>(left, kEndGraceMs)));
}

}  // namespace valmon::halvex
