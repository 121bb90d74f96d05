/*
 * Helpers for the window's UI tests: a prompt that records alerts and can answer them with a
 * preset button, a temporary root with the application's resources linked in, an event-loop stall
 * meter, a wait that drives the loop like the application does, and a standard-error capture.
 * changes_answered builds on wait_for to wait until the delegate has no privileged request
 * pending. capturedStderr points stderr at a file for its lifetime and puts the saved descriptor
 * back when destroyed.
 */
#include "client/halvex/tests/ui/ui_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex::test {

namespace fs = std::filesystem;

void recordingPrompt::showAlert(QWidget* /*window*/, alert_style style, const QString& title,
                                const QString& message, const QStringList& buttons,
                                std::function<void(int)> done) {
    // Every alert is recorded, answered or not, so a test can check the whole sequence.
    shown.push_back({style, title, message, buttons});
    // A negative answer leaves the alert open like an unanswered dialog; an alert without a
    // callback is only recorded.
    if (answer >= 0 && done) {
        done(answer);
    }
}

appRoot::appRoot() {
    const fs::path resources{m_root.file("/usr/lib/orvane")};
    const fs::path sources{ORVANE_RESOURCE_SOURCE_DIR};
    // Images and help are symlinked from the source tree, so the resources need no copying.
    fs::create_directory_symlink(sources / "images", resources / "images");
    fs::create_directory_symlink(sources / "help", resources / "help");
}

void appRoot::addPrograms() {
    m_root.link_programs();
}

void appRoot::installService() {
    for (const char* file :
         {"/usr/sbin/valmond", "/etc/systemd/system/com.qorvix.valmond.service"}) {
        const fs::path path{m_root.file(file)};
        fs::create_directories(path.parent_path());
        // A file holding one newline is enough, since only the files' presence is looked at.
        std::ofstream{path} << "\n";
    }
}

eventLoopPing::eventLoopPing() {
    m_timer.setInterval(5);
    // Each tick takes the gap since the previous tick and restarts the clock, so m_longest is the
    // largest stall between two timeouts.
    QObject::connect(&m_timer, &QTimer::timeout,
                     [this] { m_longest = std::max(m_longest, m_since.restart()); });
    m_since.start();
    m_timer.start();
}

bool wait_for(const std::function<bool()>& done, int wait_ms) {
    // Wakes the loop so that the limit is seen even when nothing else happens.
    QTimer wake;
    wake.start(20);
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.elapsed() > wait_ms) {
            return false;
        }
        // WaitForMoreEvents blocks until an event arrives; the 20 ms wake timer makes sure one
        // does, so the deadline is checked at least that often.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents alone does not run deferred deletions, so objects released with
        // deleteLater are destroyed here as the main loop would destroy them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

bool changes_answered(const halvexAppDelegate& delegate, int wait_ms) {
    return wait_for([&delegate] { return !delegate.isPrivilegedRequestPending(); }, wait_ms);
}

capturedStderr::capturedStderr() {
    // Output buffered before the capture still goes to the old stderr.
    std::fflush(stderr);
    // The original descriptor is kept so the destructor can restore it with dup2.
    m_saved = ::dup(STDERR_FILENO);
    std::freopen(m_path.c_str(), "w", stderr);
}

capturedStderr::~capturedStderr() {
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
}

QString capturedStderr::text() const {
    // Flushing first lets text() read everything written so far while the capture is still active.
    std::fflush(stderr);
    std::ostringstream out;
    out << std::ifstream{m_path}.rdbuf();
    return QString::fromStdString(out.str());
}

}  // namespace valmon::halvex::test
