// The summary page's refresh from a STATUS_PUSH: the bytes as the channel hands them over,
// through the delegate's read path (framing, parse, dispatch), to the labels' new texts, with
// the window shown offscreen. Two pushes in turn, mains failed and back, so every label changes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <array>

#include "client/halvex/ui/halvex_app_delegate.h"
#include "client/halvex/ui/message_box_prompt.h"

namespace {

using valmon::halvex::halvexAppDelegate;

// What the daemon pushes when the mains fails and when it comes back, for a UPS that reports
// both charge flags.
const std::array<QByteArray, 2> kPushes{
    QByteArray(
        "STATUS_PUSH\nbattery_remainingtime=1500\nbattery_charging=no\nbattery_discharging=yes\n"
        "ac_present=no\nload=25000\nbattery_capacity=97\npower_condition=1\n"
        "power_event_result=1\npower_event_date=1797100000\nalarm_state=2\nstate=0\n\n"),
    QByteArray(
        "STATUS_PUSH\nbattery_remainingtime=1800\nbattery_charging=no\nbattery_discharging=no\n"
        "ac_present=yes\nload=24000\nbattery_capacity=100\npower_condition=0\n"
        "power_event_during=300\nalarm_state=2\nstate=0\n\n")};

QString shown(const halvexAppDelegate& delegate, const char* outlet) {
    return delegate.window()->findChild<QLabel*>(QString::fromLatin1(outlet))->text();
}

// The texts the page should show after the last push, checked so that the figure measures a
// refresh that happened.
bool refreshed(const halvexAppDelegate& delegate, std::size_t last) {
    const bool failed = last == 0;
    return shown(delegate, "m_text_power_condition") ==
               (failed ? QLatin1String("Blackout") : QLatin1String("Normal Voltage")) &&
           shown(delegate, "m_text_battery_capacity") ==
               (failed ? QLatin1String("97 % (Discharging)")
                       : QLatin1String("100 % (Fully Charged)"));
}

// `paint`: also let the shown window repaint what changed, as the event loop does next.
void status_push_to_labels(benchmark::State& state, bool paint) {
    valmon::halvex::messageBoxPrompt prompt;
    halvexAppDelegate delegate(prompt);
    delegate.window()->show();
    QCoreApplication::processEvents();
    std::size_t next = 0;
    for (auto _ : state) {
        delegate.readResponseChunk(kPushes[next]);
        if (paint) {
            QCoreApplication::processEvents();
        }
        next ^= 1;
    }
    if (!refreshed(delegate, next ^ 1)) {
        state.SkipWithError("the summary page did not show the pushed values");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StatusPushToSummaryLabels(benchmark::State& state) {
    status_push_to_labels(state, false);
}
BENCHMARK(BM_StatusPushToSummaryLabels)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_StatusPushToSummaryPainted(benchmark::State& state) {
    status_push_to_labels(state, true);
}
BENCHMARK(BM_StatusPushToSummaryPainted)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
