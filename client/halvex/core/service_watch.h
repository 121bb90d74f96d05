#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <chrono>
#include <memory>

namespace valmon::halvex {

// The daemon counts as installed when its program and its service unit both exist.
bool checkServiceInstalled();

// The readiness probe: STATUS through a short-lived relay on the user socket; true when any
// reply bytes come within `deadline`. The relay is always closed and reaped.
bool checkServiceReady(std::chrono::milliseconds deadline = std::chrono::seconds{3});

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
