// The application's launch up to its window on screen, as its main() runs it, under whatever
// VALMON_ROOT and platform the caller gives. Prints, as "name value" lines for
// scripts/measure-app:
//   main_to_shown_ms   from main() to the window's first expose
//   main_to_painted_ms from main() to the first paint of the window
//   shown_at_ns        the first expose on the real-time clock, for the caller to subtract the
//                      moment it started the process
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "client/halvex/ui/bundle_info.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "client/halvex/ui/message_box_prompt.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::int64_t realtime_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Watches every event of the application for the window's first expose and first paint, from
// before the window exists; ends the loop once both have come.
class firstEvents : public QObject {
public:
    firstEvents(clock_type::time_point start, const QWidget& window)
        : m_start{start}, m_window{window} {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && m_shown_ms < 0 &&
            watched == m_window.windowHandle() && m_window.windowHandle()->isExposed()) {
            m_shown_ms = ms_since(m_start);
            m_shown_at_ns = realtime_ns();
        } else if (event->type() == QEvent::Paint && m_painted_ms < 0 && watched == &m_window) {
            m_painted_ms = ms_since(m_start);
        }
        if (m_shown_ms >= 0 && m_painted_ms >= 0) {
            QCoreApplication::exit(0);
        }
        return false;
    }

    void print() const {
        std::printf("main_to_shown_ms %.2f\nmain_to_painted_ms %.2f\nshown_at_ns %lld\n",
                    m_shown_ms, m_painted_ms, static_cast<long long>(m_shown_at_ns));
    }

private:
    clock_type::time_point m_start;
    const QWidget& m_window;
    double m_shown_ms{-1};
    double m_painted_ms{-1};
    std::int64_t m_shown_at_ns{0};
};

}  // namespace

int main(int argc, char** argv) {
    const clock_type::time_point start = clock_type::now();
    std::signal(SIGPIPE, SIG_IGN);

    // The steps of the application's own start.
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(valmon::halvex::organisation_name());
    QCoreApplication::setApplicationName(valmon::halvex::bundle_name());
    valmon::halvex::messageBoxPrompt prompt;
    valmon::halvex::halvexAppDelegate delegate(prompt);
    firstEvents first{start, *delegate.window()};
    app.installEventFilter(&first);
    delegate.applicationWillFinishLaunching();
    delegate.window()->show();
    delegate.applicationDidFinishLaunching();

    // A window that never shows must not hang the measurement.
    QTimer::singleShot(std::chrono::seconds{30}, &app, [] { QCoreApplication::exit(1); });
    const int status = QApplication::exec();
    delegate.applicationWillTerminate();
    first.print();
    return status;
}
