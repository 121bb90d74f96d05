#pragma once

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/halvex/tests/runtime/app_root.h"
#include "client/halvex/tests/runtime/runtime_test_main.h"
#include "client/halvex/ui/alert_prompt.h"

namespace valmon::halvex {
class halvexAppDelegate;
}

namespace valmon::halvex::test {

// Records every alert instead of showing it, and answers it when told to.
class recordingPrompt : public alertPrompt {
public:
    struct alert {
        alert_style style;
        QString title;
        QString message;
        QStringList buttons;
    };

    void showAlert(QWidget* window, alert_style style, const QString& title, const QString& message,
                   const QStringList& buttons, std::function<void(int)> done) override;

    std::vector<alert> shown;
    // The button the user presses on every alert that waits for one; none while negative.
    int answer{-1};
};

// A VALMON_ROOT holding the application's resources (images, help pages) and, on request, the
// programs it starts and the service's files.
class appRoot {
public:
    appRoot();

    const std::string& path() const { return m_root.path(); }
    // The relay and the daemon copy (the build's valmond) in the resources.
    void addPrograms();
    // Both service files, so that the service counts as installed.
    void installService();

private:
    AppRoot m_root{{"/usr/lib/orvane"}};
};

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// The longest the window's event loop may stay away: a bound for a window that stops answering
// (a wait on a child, a prompt, a file), generous enough for a busy machine, whose scheduler
// alone keeps a sound window away a few hundred milliseconds; how fast it answers is measured
// by the benchmarks. An unoptimised build under the address sanitizer runs several times slower.
inline constexpr qint64 kAnswerMs = kAddressSanitizer ? 3000 : 1000;

// Pings the event loop every 5 ms from its construction on and keeps the longest wait between
// two pings: how long the window would have left a user without an answer.
class eventLoopPing {
public:
    eventLoopPing();
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest{0};
};

// The application's log lines, mirrored to standard error (ORVANE_LOG_STDERR=1), while it lives.
class capturedStderr {
public:
    capturedStderr();
    ~capturedStderr();
    capturedStderr(const capturedStderr&) = delete;
    capturedStderr& operator=(const capturedStderr&) = delete;
    QString text() const;

private:
    test_support::TempDir m_dir{"orvlog"};
    std::string m_path{m_dir.file("/stderr")};
    int m_saved{-1};
};

// Runs the event loop until `done` holds, as the application runs it (QTest::qWaitFor sleeps
// between its rounds, which makes a scenario of many short exchanges slow); false when it still
// does not after `wait_ms`.
bool wait_for(const std::function<bool()>& done, int wait_ms);
// Every setting change on its way is answered, within `wait_ms`.
bool changes_answered(const halvexAppDelegate& delegate, int wait_ms);

// Runs one Qt test object with a private XDG_RUNTIME_DIR and XDG_CONFIG_HOME, set before the
// application exists (settings paths are fixed at first use).
template <typename Test>
int run_ui_test(int argc, char** argv) {
    const RuntimeTestEnvironment env;
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace valmon::halvex::test
