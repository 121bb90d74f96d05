#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <map>
#include <memory>
#include <string>

#include "platform/runloop/unique_fd.h"

namespace valmon::e2e {

// A daemon that misbehaves, on the test's event loop: it listens on a socket path in place of
// the daemon, and on each connection, once a request has come whole, it writes `reply` (cut
// off, not a reply at all, or nothing) and then hangs up or stays silent with the connection
// open, as a stopped daemon does.
class daemonStandIn {
public:
    enum class then { hang_up, stay_silent };

    daemonStandIn(std::string path, QByteArray reply, then after);
    ~daemonStandIn();
    daemonStandIn(const daemonStandIn&) = delete;
    daemonStandIn& operator=(const daemonStandIn&) = delete;

    // Takes the path over (a socket file there is removed first); false when it cannot listen.
    bool listen();
    // The requests that came whole so far.
    int requests() const { return m_requests; }

private:
    struct connection {
        runloop::UniqueFd fd;
        std::unique_ptr<QSocketNotifier> readable;
        QByteArray received;
        bool answered{false};
    };

    void accept_one();
    void read_from(int fd);
    void drop(int fd);

    std::string m_path;
    QByteArray m_reply;
    then m_after;
    runloop::UniqueFd m_listener;
    std::unique_ptr<QSocketNotifier> m_acceptable;
    std::map<int, connection> m_connections;
    int m_requests{0};
};

}  // namespace valmon::e2e
