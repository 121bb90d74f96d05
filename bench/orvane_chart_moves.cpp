// A user stepping back day after day on the energy page: 1000 clicks on "previous" through the
// window's delegate, with the event loop run after each click as it runs between a user's clicks.
// Reports how often the settings file was rewritten for them (the chart's state is kept as it
// changes), and the window's longest and mean pause: a click and all the event loop then ran.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>

#include "client/halvex/core/preferences.h"
#include "client/halvex/ui/chart_day.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "client/halvex/ui/message_box_prompt.h"
#include "tests/support/file_rewrites.h"

namespace {

using valmon::halvex::halvexAppDelegate;

constexpr int kMoves = 1000;
// Longer than the second a kept change may wait, so that the last one is counted too.
constexpr int kSettleMs = 1500;

QString settings_directory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Qorvix");
}

void BM_PreviousDayClicks(benchmark::State& state) {
    valmon::halvex::messageBoxPrompt prompt;
    halvexAppDelegate delegate(prompt);
    delegate.keepStateOnChange();
    delegate.window()->show();
    delegate.window()->findChild<QAction*>(QStringLiteral("m_energy_item"))->trigger();
    auto* previous = delegate.window()->findChild<QPushButton*>(QStringLiteral("m_button_prev"));
    valmon::halvex::plotViewControl& chart = *delegate.getPlotViewControl();
    QDir().mkpath(settings_directory());
    const std::string settings = settings_directory().toStdString() + "/Orvane.conf";

    double rewrites = 0;
    double longest_ms = 0;
    double total_ms = 0;
    for (auto _ : state) {
        const valmon::halvex::day_value today = chart.pickedDate();
        chart.initPickerDateFromDate(today, today - 2 * kMoves, today);
        QCoreApplication::processEvents();
        valmon::test_support::FileRewrites written(settings);
        for (int move = 0; move < kMoves; ++move) {
            QElapsedTimer pause;
            pause.start();
            previous->click();
            QCoreApplication::processEvents();
            const double ms = static_cast<double>(pause.nsecsElapsed()) / 1e6;
            longest_ms = std::max(longest_ms, ms);
            total_ms += ms;
            if (move % 100 == 0) {
                written.count();
            }
        }
        state.PauseTiming();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < kSettleMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        rewrites += written.count();
        const QVariant stored = valmon::halvex::preferences::getPreferencesValueforkey(
            valmon::halvex::kPrefEnergyPickDate);
        if (chart.pickedDate() != today - kMoves ||
            stored.toDateTime() != valmon::halvex::dateOfDay(chart.pickedDate())) {
            state.SkipWithError("the chart's last day was not stored");
        }
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["rewrites_per_1000_moves"] = rewrites / runs;
    state.counters["longest_pause_ms"] = longest_ms;
    state.counters["mean_pause_ms"] = total_ms / (runs * kMoves);
}
BENCHMARK(BM_PreviousDayClicks)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
