// The energy chart, offscreen: a reply for a year or a month to the chart's new picture, and a
// switch of period whose reply is already at hand (the request goes out, the reply is handed
// straight back) to the new picture. The picture is the chart view grabbed, as a paint makes it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QTabBar>
#include <QWidget>
#include <array>

#include "client/halvex/ui/energy_page.h"
#include "client/halvex/ui/plot_view_control.h"

namespace {

using valmon::halvex::ChartPeriod;
using valmon::halvex::plotViewControl;

// A delegate that can always send: the reply comes from the benchmark.
class sendingDelegate : public valmon::halvex::delegateRequest {
public:
    bool energyAsysnRequestByPeriod(std::uint64_t /*period*/, const QDateTime& /*date*/) override {
        return true;
    }
};

// The energy page shown with its chart, as the window holds it.
class chartPage {
public:
    chartPage() {
        m_chart.awakeFromNib(valmon::halvex::build_energy_page(&m_host));
        m_chart.setDelegate(&m_delegate);
        m_host.resize(900, 560);
        m_host.show();
        QCoreApplication::processEvents();
        m_view = m_host.findChild<QChartView*>(QStringLiteral("m_hostView"));
    }

    plotViewControl& chart() { return m_chart; }
    QTabBar& periods() { return *m_host.findChild<QTabBar*>(QStringLiteral("m_segment_period")); }
    // The chart as the screen shows it next: the chart's pending layout and scene updates run
    // first, as the event loop runs them.
    void picture() {
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(m_view->grab());
    }

private:
    QWidget m_host;
    plotViewControl m_chart;
    sendingDelegate m_delegate;
    QChartView* m_view{nullptr};
};

// A year or a month of hourly sums, varied so that every redraw moves the line.
QStringList reply(ChartPeriod period, int variant) {
    const int count = period == ChartPeriod::year ? 12 : 31;
    QStringList values;
    for (int i = 0; i < count; ++i) {
        values.append(QString::number(4000 + ((i * 37 + variant * 11) % 900)));
    }
    return values;
}

void BM_ReplyToRedrawnChart(benchmark::State& state) {
    const auto period = static_cast<ChartPeriod>(state.range(0));
    chartPage page;
    page.periods().setCurrentIndex(static_cast<int>(period));
    const std::array<QStringList, 2> replies{reply(period, 0), reply(period, 1)};
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page.chart().asycnRequestPeriodData();
        state.ResumeTiming();
        page.chart().responsePeriodData(period, replies[next]);
        page.picture();
        next ^= 1;
    }
    if (page.chart().rawData() != replies[next ^ 1]) {
        state.SkipWithError("the chart did not take the reply");
    }
}
BENCHMARK(BM_ReplyToRedrawnChart)
    ->Arg(static_cast<int>(ChartPeriod::month))
    ->Arg(static_cast<int>(ChartPeriod::year))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PeriodSwitchWithCachedReply(benchmark::State& state) {
    chartPage page;
    const std::array<ChartPeriod, 2> periods{ChartPeriod::month, ChartPeriod::year};
    const std::array<QStringList, 2> cached{reply(ChartPeriod::month, 0),
                                            reply(ChartPeriod::year, 0)};
    std::size_t next = 0;
    for (auto _ : state) {
        page.periods().setCurrentIndex(static_cast<int>(periods[next]));
        page.chart().asycnRequestPeriodData();
        page.chart().responsePeriodData(periods[next], cached[next]);
        page.picture();
        next ^= 1;
    }
    if (page.chart().rawData() != cached[next ^ 1]) {
        state.SkipWithError("the chart did not show the cached reply");
    }
}
BENCHMARK(BM_PeriodSwitchWithCachedReply)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
