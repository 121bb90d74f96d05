#include "client/halvex/core/service_watch.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "client/halvex/core/pipe_ipc.h"
#include "client/halvex/core/polling.h"
#include "client/halvex/core/utility.h"
#include "platform/paths/paths.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::halvex {

namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Someone accepts connections on the socket: a daemon that was killed leaves its socket file
// behind, and that alone is no sign of a daemon.
bool listening(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const runloop::UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    return fd &&
           ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The run directory, or the nearest of its parents that exists: /run is a tmpfs, so the
// directory (and even /var/run) may come only after the application has started.
QString nearest_existing_dir() {
    fs::path dir{paths::run_dir()};
    std::error_code error;
    while (!fs::is_directory(dir, error) && dir.has_relative_path()) {
        dir = dir.parent_path();
    }
    return QString::fromStdString(dir.string());
}

}  // namespace

bool checkServiceInstalled() {
    return exists(paths::daemon_program()) && exists(paths::service_unit());
}

readinessProbe::readinessProbe(QObject* parent) : QObject(parent), m_deadline(new QTimer(this)) {
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { finish(false); });
}

readinessProbe::~readinessProbe() = default;

void readinessProbe::start(std::chrono::milliseconds deadline) {
    cancel();
    if (!exists(paths::user_socket())) {
        emit finished(false);
        return;
    }
    m_relay = std::make_unique<pipeIpc>();
    m_relay->create(false);
    // Any bytes at all are an answer; a relay that cannot connect ends at once.
    m_relay->addNotifyByTarget(
        this, [this] { finish(true); }, [this] { finish(false); });
    if (!m_relay->write(kStatusRequest)) {
        // The end of the relay is reported on the event loop.
        return;
    }
    m_deadline->start(deadline);
}

void readinessProbe::cancel() {
    m_deadline->stop();
    if (m_relay) {
        m_relay->close();
        // Deleted on the loop: this may run inside one of its own callbacks.
        m_relay.release()->deleteLater();
    }
}

void readinessProbe::finish(bool ready) {
    if (!m_relay) {
        return;
    }
    cancel();
    emit finished(ready);
}

directoryMonitor::directoryMonitor(QObject* parent) : QObject(parent) {}

directoryMonitor::~directoryMonitor() = default;

bool directoryMonitor::create() {
    close();
    m_watcher = std::make_unique<QFileSystemWatcher>();
    // Queued: onChanged may delete the watcher, which must not happen inside its own signal.
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this,
            &directoryMonitor::onChanged, Qt::QueuedConnection);
    if (!rewatch()) {
        const int error = errno;
        utility::instance().printLog(std::string{"Create DirectoryMonitor failed, "} +
                                     std::strerror(error));
        close();
        return false;
    }
    // A socket made between the caller's check and the watch raised no change: look once more.
    if (listening(paths::user_socket())) {
        QMetaObject::invokeMethod(this, &directoryMonitor::onChanged, Qt::QueuedConnection);
    }
    return true;
}

void directoryMonitor::close() {
    m_watcher.reset();
}

void directoryMonitor::onChanged() {
    if (!m_watcher) {
        return;  // a change queued before close()
    }
    // Move the watch first, then look: a socket made in between is seen either way. A dead
    // daemon's socket file stays while other files come and go; the daemon renames its socket
    // into place only once it listens, so a live one is never missed.
    rewatch();
    if (listening(paths::user_socket())) {
        close();
        emit socketAppeared();
    }
}

bool directoryMonitor::rewatch() {
    const QString dir = nearest_existing_dir();
    const QStringList watched = m_watcher->directories();
    if (watched == QStringList{dir}) {
        return true;
    }
    if (!watched.isEmpty()) {
        m_watcher->removePaths(watched);
    }
    errno = 0;
    return m_watcher->addPath(dir);
}

}  // namespace valmon::halvex
