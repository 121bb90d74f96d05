#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <chrono>
#include <memory>
#include <string>

class QProcess;

namespace valmon::halvex {

// The privileged channel: one relay per request, started as root (through pkexec, or directly
// when the application is root) on the privileged socket, used blocking. Every step shares one
// deadline counted from create(), long enough for an authentication prompt: a relay or daemon
// that never answers holds the window at most that long and counts as no reply.
class authPipeIpc {
public:
    explicit authPipeIpc(std::chrono::milliseconds deadline = request_deadline());
    ~authPipeIpc();  // closes and waits
    authPipeIpc(const authPipeIpc&) = delete;
    authPipeIpc& operator=(const authPipeIpc&) = delete;

    // With `authorized`, the relay runs as root on the privileged socket, and only from a file
    // and directories that no one but root can change; without, it runs as the user on the
    // user socket. `alone` (the daemon copy as root) is not offered: false. False when nothing
    // was started.
    bool create(bool authorized, bool alone);
    bool isClosed() const { return m_task == nullptr; }
    bool write(const QByteArray& text);
    // Appends the reply to the request: the first message the relay sends that is not a push
    // (pushes before and after it are dropped), or what arrived of one when the relay ends or
    // the deadline passes first. False when closed.
    bool read(QByteArray& out);
    // Ends the relay's input, so that it ends.
    void close();
    // Waits for this channel's own child within what is left of the deadline; a child still
    // there then is ended and reaped on the event loop.
    void wait();

    // 60 s; ORVANE_AUTH_DEADLINE_MS (1..600000) lowers it for tests.
    static std::chrono::milliseconds request_deadline();

private:
    int remaining_ms() const;
    // True once the relay has bytes for us, waiting at most `wait_ms` (and the deadline).
    bool waitForBytes(int wait_ms);

    std::chrono::milliseconds m_deadline;
    QElapsedTimer m_started;
    std::unique_ptr<QProcess> m_task;
};

}  // namespace valmon::halvex
