#include "client/halvex/core/pipe_ipc.h"

#include <utility>

#include "client/halvex/core/child_disposal.h"
#include "client/halvex/core/utility.h"
#include "platform/auth/trusted_program.h"
#include "platform/paths/paths.h"

namespace valmon::halvex {

namespace {

// A child that ignores SIGTERM gets this long before SIGKILL.
constexpr std::chrono::milliseconds kKillDelay{3000};

}  // namespace

pipeIpc::pipeIpc(QObject* parent) : QObject(parent) {}

pipeIpc::~pipeIpc() {
    close();
}

std::string pipeIpc::program_path(bool alone) {
    return paths::app_resources() + (alone ? "/valmonuser" : "/valpipe");
}

std::string pipeIpc::program_argument(bool alone) {
    return alone ? std::string{"-slave"} : paths::user_socket();
}

bool pipeIpc::create(bool alone) {
    close();
    m_task = new QProcess(this);
    m_child_gone = false;
    m_end_reported = false;
    m_answered = false;
    m_failed_to_start = false;
    m_ran.reset();
    m_started.invalidate();
    m_response_ref.clear();
    m_task->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_task, &QProcess::readyRead, this, &pipeIpc::onReadyRead);
    connect(m_task, &QProcess::finished, this, &pipeIpc::onEnded);
    connect(m_task, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_failed_to_start = true;
            onEnded();
        }
    });
    const std::string program = program_path(alone);
    // A window run by root would run it as root: only a program that root alone can change. A
    // refused one is a start that failed, reported once by whoever tries it again.
    if (!auth::may_start(program)) {
        m_failed_to_start = true;
        onEnded();
        return true;
    }
    // An absolute path: QProcess then neither searches PATH nor looks in the working directory.
    m_started.start();
    m_task->start(QString::fromStdString(program),
                  {QString::fromStdString(program_argument(alone))});
    return true;
}

std::chrono::milliseconds pipeIpc::upTime() const {
    if (m_ran) {
        return *m_ran;
    }
    return std::chrono::milliseconds{m_started.isValid() ? m_started.elapsed() : 0};
}

bool pipeIpc::isClosed() const {
    return m_task == nullptr;
}

void pipeIpc::close() {
    // Callbacks already queued see the new generation and drop themselves.
    ++m_generation;
    m_target = nullptr;
    m_read = nullptr;
    m_terminated = nullptr;
    m_read_armed = false;
    m_response_ref.clear();
    if (m_task == nullptr) {
        return;
    }
    QProcess* const task = std::exchange(m_task, nullptr);
    disconnect(task, nullptr, this, nullptr);
    dispose_child(task, kKillDelay);
}

bool pipeIpc::addNotifyByTarget(QObject* target, std::function<void()> readSel,
                                std::function<void()> terminatedSel) {
    if (target == nullptr || !readSel || !terminatedSel || isClosed()) {
        return false;
    }
    m_target = target;
    m_read = std::move(readSel);
    m_terminated = std::move(terminatedSel);
    // A child that could not start, or ended before anyone listened, is reported now.
    if (m_child_gone) {
        reportEnd();
    }
    enableDataNotify();
    return true;
}

void pipeIpc::enableDataNotify() {
    if (m_target == nullptr || m_task == nullptr) {
        return;
    }
    m_read_armed = true;
    // Bytes that came while nobody was armed raise no new readyRead.
    if (m_task->bytesAvailable() > 0) {
        onReadyRead();
    }
}

bool pipeIpc::write(const QByteArray& text) {
    if (m_task == nullptr || m_task->state() == QProcess::NotRunning) {
        return false;
    }
    // QProcess buffers and writes when the pipe takes it: the thread never blocks, and a pipe
    // whose reader has gone reports an error instead of raising SIGPIPE.
    if (m_task->write(text) != text.size()) {
        return false;
    }
    emit requestWritten(text);
    return true;
}

bool pipeIpc::read(QByteArray& out, std::chrono::milliseconds deadline) {
    if (m_task == nullptr) {
        return false;
    }
    if (m_task->bytesAvailable() == 0) {
        if (m_task->state() == QProcess::NotRunning ||
            !m_task->waitForReadyRead(static_cast<int>(deadline.count()))) {
            return false;
        }
    }
    const QByteArray chunk = m_task->readAll();
    out.append(chunk);
    return !chunk.isEmpty();
}

QByteArray pipeIpc::takeAvailable() {
    return m_task != nullptr ? m_task->readAll() : QByteArray{};
}

void pipeIpc::onReadyRead() {
    m_answered = true;
    if (!m_read_armed) {
        return;
    }
    m_read_armed = false;
    // Queued: the reader runs from the event loop, never inside enableDataNotify or read().
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (generation == m_generation && m_read) {
                // A copy: the reader may close the channel, which drops m_read.
                const auto read = m_read;
                read();
            }
        },
        Qt::QueuedConnection);
}

void pipeIpc::onEnded() {
    m_child_gone = true;
    if (!m_ran) {
        m_ran = upTime();
    }
    if (m_terminated) {
        reportEnd();
    }
}

void pipeIpc::reportEnd() {
    // An error and the finish of the same child are one end.
    if (m_end_reported) {
        return;
    }
    m_end_reported = true;
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (generation == m_generation && m_terminated) {
                const auto terminated = m_terminated;
                terminated();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace valmon::halvex
