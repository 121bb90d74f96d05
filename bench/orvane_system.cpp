// The application's delegate in-process, as its main() runs it, against the real daemon (service
// mode, through the relay) and upssim, for scripts/measure-system. Prints "name value" lines.
//
//   orvane_system push UPSSIM_COMMANDS EVENTS
//     From a command to upssim that sends a changed input report to the summary page's battery
//     label repainted with the change: mains failing and returning (power events) and the
//     battery's charging flag (another input report), each after an idle gap of 0 to 20 ms.
//   orvane_system energy YEARS
//     The energy page shown, its year view stepped back through YEARS years, each asked for;
//     prints the peak RSS.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTabBar>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/measure/change_driver.h"
#include "bench/measure/latency_stats.h"
#include "client/halvex/ui/bundle_info.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "client/halvex/ui/message_box_prompt.h"

namespace {

using namespace std::chrono_literals;
using valmon::halvex::halvexAppDelegate;
using valmon::measure::drive_changes;
using valmon::measure::kBatteryLabel;
using valmon::measure::monotonic_ns;
using valmon::measure::upsChange;

constexpr auto kStartLimit = 60s;
constexpr auto kEventLimit = 2s;
constexpr auto kEnergySettle = 500ms;

QLabel* label(const halvexAppDelegate& delegate, const char* name) {
    return delegate.window()->findChild<QLabel*>(QString::fromLatin1(name));
}

// Runs the event loop until `done` holds, checked each time the loop is about to wait; false
// when the limit passed first.
template <typename Done>
bool run_until(Done done, std::chrono::milliseconds limit) {
    if (done()) {
        return true;
    }
    bool timed_out = false;
    QTimer limit_timer;
    limit_timer.setSingleShot(true);
    QObject::connect(&limit_timer, &QTimer::timeout, [&timed_out] {
        timed_out = true;
        QCoreApplication::exit(1);
    });
    limit_timer.start(limit);
    const QMetaObject::Connection check = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&done] {
            if (done()) {
                QCoreApplication::exit(0);
            }
        });
    QApplication::exec();
    QObject::disconnect(check);
    return !timed_out;
}

// The first repaint of a label after its text changed from `before`.
class repaintWatch : public QObject {
public:
    explicit repaintWatch(QLabel& label) : m_label{label} { label.installEventFilter(this); }

    void arm() {
        m_before = m_label.text();
        m_painted_ns = 0;
    }
    std::int64_t painted_ns() const { return m_painted_ns; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_label && event->type() == QEvent::Paint && m_painted_ns == 0 &&
            m_label.text() != m_before) {
            m_painted_ns = monotonic_ns();
        }
        return false;
    }

private:
    QLabel& m_label;
    QString m_before;
    std::int64_t m_painted_ns{0};
};

int measure_push(halvexAppDelegate& delegate, const char* commands, int events) {
    repaintWatch watch{*label(delegate, kBatteryLabel)};
    return drive_changes(
        commands, events, [&watch](const upsChange&) -> std::optional<std::int64_t> {
            watch.arm();
            const bool painted =
                run_until([&watch] { return watch.painted_ns() != 0; }, kEventLimit);
            // Idle before the next event: whatever is left is handled first.
            QCoreApplication::processEvents();
            if (!painted) {
                return std::nullopt;
            }
            return watch.painted_ns();
        });
}

// Peak resident memory of this process, in MiB.
double peak_rss_mib() {
    std::ifstream status{"/proc/self/status"};
    std::string key;
    while (status >> key) {
        double kib = 0;
        if (key == "VmHWM:" && status >> kib) {
            return kib / 1024;
        }
    }
    return 0;
}

int measure_energy(halvexAppDelegate& delegate, int years) {
    int requests = 0;
    QObject::connect(
        delegate.getPipeIpc(), &valmon::halvex::pipeIpc::requestWritten,
        [&requests](const QByteArray& text) { requests += text.startsWith("ENERGY") ? 1 : 0; });
    // Each step's reply is awaited for a while long enough for its chart to be drawn.
    const auto settle = [] { run_until([] { return false; }, kEnergySettle); };
    delegate.onEnergy();
    auto* period = delegate.window()->findChild<QTabBar*>(QStringLiteral("m_segment_period"));
    period->setCurrentIndex(period->count() - 1);
    settle();
    // Every step back asks for its year: one that does not has reached no older history.
    const int first_requests = requests;
    for (int i = 1; i < years; ++i) {
        delegate.getPlotViewControl()->ctrlPreviousDate();
        settle();
    }
    const int steps = requests - first_requests;
    std::printf("energy_years_asked %d\nenergy_peak_rss_mib %.2f\n", steps + 1, peak_rss_mib());
    return first_requests > 0 && steps == years - 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (!((what == "push" && argc == 4) || (what == "energy" && argc == 3))) {
        std::fputs(
            "usage: orvane_system push UPSSIM_COMMANDS EVENTS\n"
            "       orvane_system energy YEARS\n",
            stderr);
        return 2;
    }
    // The steps of the application's own start.
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(valmon::halvex::organisation_name());
    QCoreApplication::setApplicationName(valmon::halvex::bundle_name());
    valmon::halvex::messageBoxPrompt prompt;
    halvexAppDelegate delegate(prompt);
    delegate.applicationWillFinishLaunching();
    delegate.window()->show();
    delegate.applicationDidFinishLaunching();

    const std::int64_t start = monotonic_ns();
    if (!run_until([&delegate] { return delegate.isCommunicationReady(); }, kStartLimit)) {
        std::fputs("the application never completed its start-up polling\n", stderr);
        return 1;
    }
    std::printf("running_after_ms %.1f\n", static_cast<double>(monotonic_ns() - start) / 1e6);
    const int status = what == "push" ? measure_push(delegate, argv[2], std::atoi(argv[3]))
                                      : measure_energy(delegate, std::atoi(argv[2]));
    delegate.applicationWillTerminate();
    return status;
}
