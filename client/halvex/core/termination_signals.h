#pragma once

#include <QObject>
#include <memory>

#include "platform/runloop/unique_fd.h"

class QSocketNotifier;

namespace valmon::halvex {

// SIGTERM (logout, shutdown) and SIGHUP (the session's terminal gone) turned into a request to
// quit on the event loop, so that they end the application the way its Quit item does. The
// handler only writes the signal's number to a socket pair; a notifier on the other end emits.
// One instance at a time; the handlers it replaced come back when it goes.
class terminationSignals : public QObject {
    Q_OBJECT

public:
    explicit terminationSignals(QObject* parent = nullptr);
    ~terminationSignals() override;
    terminationSignals(const terminationSignals&) = delete;
    terminationSignals& operator=(const terminationSignals&) = delete;

    // False when the socket pair or the handlers could not be set up (or another instance holds
    // them): the signals then keep their previous action.
    bool isActive() const { return m_active; }

signals:
    void terminationRequested(int signal_number);

private:
    void onSignalled();

    runloop::UniqueFd m_read_end;
    runloop::UniqueFd m_write_end;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_active{false};
};

}  // namespace valmon::halvex
