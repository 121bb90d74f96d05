#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

#include "client/halvex/core/privileged_reply.h"

class QProcess;
class QTimer;

namespace valmon::halvex {

// The privileged channel: one relay per request, started as root (through pkexec, or directly
// when the application is root) on the privileged socket. Nothing here waits: the relay is read
// on the event loop, and the reply comes through `replied` once, when it is whole, when the relay
// ends, or when the deadline passes. Through pkexec, the deadline counts from when pkexec has
// started the relay: while the administrator password is asked for, the request waits for as
// long as the prompt stays, unless it is given up. A request that the deadline ended may still
// reach the daemon: the relay is kept, and `answeredLate` says when the daemon has dealt with it.
class authPipeIpc : public QObject {
    Q_OBJECT

public:
    explicit authPipeIpc(std::chrono::milliseconds deadline = request_deadline(),
                         QObject* parent = nullptr);
    // A relay still there is ended and reaped on the event loop.
    ~authPipeIpc() override;
    authPipeIpc(const authPipeIpc&) = delete;
    authPipeIpc& operator=(const authPipeIpc&) = delete;

    // With `authorized`, the relay runs as root on the privileged socket, and only from a file
    // and directories that no one but root can change; without, it runs as the user on the
    // user socket. `alone` (the daemon copy as root) is not offered: false. False when nothing
    // was started.
    bool create(bool authorized, bool alone);
    bool isClosed() const { return m_task == nullptr; }
    bool write(const QByteArray& text);
    // The reply is read on the event loop and comes through `replied`. False when closed.
    bool read();
    // Ends the relay's input, so that it ends; one still there after a while is killed.
    void close();

    // Why polkit refused to start the relay, in words for the user; empty when it did not refuse.
    // Set before `replied` when the relay ended without a reply.
    const QString& refusal() const { return m_refusal; }

    // pkexec runs and has not started the relay yet: it waits for the administrator password.
    bool awaitingPassword() const;
    // Ends pkexec and what it started while it still waits for the password, and answers the
    // request at once with no reply: the relay never ran, so the daemon was never asked. False,
    // and nothing changes, once the relay runs (pkexec became root) or the request was answered.
    bool giveUp();
    bool givenUp() const { return m_given_up; }

    // 60 s; ORVANE_AUTH_DEADLINE_MS (1..600000) lowers it for tests.
    static std::chrono::milliseconds request_deadline();

signals:
    // The first message the relay sent that is not a push (pushes before and after it are
    // dropped), or what arrived of one when the relay ended or the deadline passed first.
    void replied(const QByteArray& reply);
    // After a reply cut off by the deadline: the daemon sent something, or the relay ended. The
    // request has then been dealt with, and the channel is closed.
    void answeredLate();
    // pkexec has started the relay: the password prompt, if there was one, is over.
    void relayStarted();

private:
    void takeBytes();
    void takeErrors();
    void relayEnded();
    void deadlinePassed();
    void watchPrompt();
    void finish();

    std::chrono::milliseconds m_deadline;
    QElapsedTimer m_started;
    std::unique_ptr<QProcess> m_task;
    QTimer* m_deadline_timer;   // child of this
    QTimer* m_undecided_timer;  // waits for a script's last newline; child of this
    QTimer* m_prompt_timer;     // looks whether pkexec has started the relay; child of this
    privilegedReply m_reply;
    bool m_replied{false};
    bool m_through_pkexec{false};
    bool m_given_up{false};
    bool m_started_ok{true};  // false once pkexec or the relay could not be run at all
    bool m_exited{false};     // it ended normally, with m_status
    int m_status{0};
    QByteArray m_errors;  // the end of its standard error
    QString m_refusal;
};

}  // namespace valmon::halvex
