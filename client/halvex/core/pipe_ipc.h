#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/halvex/core/reply_assembler.h"

namespace valmon::halvex {

// The unprivileged channel: a child process from the application's resources (the relay valpipe
// on the user socket, or in alone mode the daemon copy valmonuser with "-slave"), requests
// written to its standard input, replies read from its standard output. Never a program from
// PATH or the working directory.
class pipeIpc : public QObject {
    Q_OBJECT

public:
    explicit pipeIpc(QObject* parent = nullptr);
    ~pipeIpc() override;  // closes an open channel

    // Starts the child. A child that cannot be started is reported like one that ended: the
    // terminated notification follows (on the event loop) once notifications are registered.
    bool create(bool alone);
    bool isClosed() const;
    // Of the child last created, also once it is closed: it wrote something; it never started.
    bool hasAnswered() const { return m_answered; }
    bool failedToStart() const { return m_failed_to_start; }
    // How long it ran: from its start to its end, or to now while it runs; 0 when it never
    // started.
    std::chrono::milliseconds upTime() const;
    // Stops notifications, drops the reply bytes and ends the child (SIGTERM; SIGKILL if it is
    // still there a few seconds later). It is reaped on the event loop; nothing blocks.
    void close();
    void wait() {}

    // Registers the read and terminated callbacks and arms the first read; false (and nothing
    // registered) when one is missing. Each read notification is one-shot: the reader re-arms
    // with enableDataNotify after taking a chunk.
    bool addNotifyByTarget(QObject* target, std::function<void()> readSel,
                           std::function<void()> terminatedSel);
    void enableDataNotify();

    // The request's bytes, in one piece; false when closed or the child has gone.
    bool write(const QByteArray& text);
    bool write(std::string_view text) {
        return write(QByteArray(text.data(), qsizetype(text.size())));
    }
    // Blocks for what the child writes first, at most `deadline`; false at end of output, on
    // time-out or when closed. One read; it does not look for the end of a message.
    bool read(QByteArray& out, std::chrono::milliseconds deadline);
    // What the child has written and nobody has taken yet (the read callback's chunk).
    QByteArray takeAvailable();

    // Gathers a chunk of reply bytes; the whole text once the bytes gathered end a message.
    std::optional<std::string> appendResponse(const QByteArray& chunk) {
        return m_response_ref.append(
            std::string_view(chunk.constData(), std::size_t(chunk.size())));
    }
    std::size_t getResponseSize() const { return m_response_ref.size(); }
    void resetResonse() { m_response_ref.clear(); }

    // The program and argument `create` runs.
    static std::string program_path(bool alone);
    static std::string program_argument(bool alone);

signals:
    // Every request written, as written (tests follow the polling through it).
    void requestWritten(const QByteArray& text);

private:
    void onReadyRead();
    void onEnded();
    void reportEnd();

    QProcess* m_task{nullptr};  // owned; handed to the event loop to be reaped on close
    replyAssembler m_response_ref;
    QObject* m_target{nullptr};
    std::function<void()> m_read;
    std::function<void()> m_terminated;
    bool m_read_armed{false};
    bool m_end_reported{false};
    bool m_child_gone{false};  // the child has ended or could not start
    bool m_answered{false};
    bool m_failed_to_start{false};
    QElapsedTimer m_started;
    std::optional<std::chrono::milliseconds> m_ran;  // set when the child has ended
    std::uint64_t m_generation{0};  // bumped by close(): queued callbacks of before drop out
};

}  // namespace valmon::halvex
