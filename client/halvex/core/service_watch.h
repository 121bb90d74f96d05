#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

namespace valmon::halvex {

// The daemon counts as installed when its program and its service unit both exist.
bool checkServiceInstalled();

class pipeIpc;

// The readiness probe: STATUS through a short-lived relay on the user socket; ready when any
// reply bytes come within the deadline. It never blocks: the answer comes as `finished`, on the
// event loop, once per start (at once when there is no socket file at all). The relay is always
// closed and reaped.
class readinessProbe : public QObject {
    Q_OBJECT

public:
    explicit readinessProbe(QObject* parent = nullptr);
    ~readinessProbe() override;

    void start(std::chrono::milliseconds deadline = std::chrono::seconds{3});
    // Drops a probe under way: its answer never comes.
    void cancel();
    bool isRunning() const { return m_relay != nullptr; }

signals:
    void finished(bool ready);

private:
    void finish(bool ready);

    std::unique_ptr<pipeIpc> m_relay;
    QTimer* m_deadline{nullptr};  // child of this
};

// Watches the daemon's run directory until someone listens on its user socket (a socket file
// left by a killed daemon does not count). The directory may not exist
// yet (/run is a tmpfs): then its nearest existing parent is watched until it appears. Right
// after arming it looks once more, so a socket made in between is not missed.
class directoryMonitor : public QObject {
    Q_OBJECT

public:
    explicit directoryMonitor(QObject* parent = nullptr);
    ~directoryMonitor() override;

    // Arms the watch; false when nothing could be watched.
    bool create();
    void close();
    bool isOpen() const { return m_watcher != nullptr; }

signals:
    // The user socket listens. Emitted once per create(), on the event loop; the watch is closed
    // before it is emitted.
    void socketAppeared();

private:
    void onChanged();
    bool rewatch();

    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

}  // namespace valmon::halvex
