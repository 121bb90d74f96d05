// The energy page against the installed service while the UPS reports without pause: a chart
// reply that shares a read with a status push is still drawn, and every move between days
// draws the day it moved to.
#include <QAction>
#include <QList>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <thread>

#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/tests/ui/energy_history.h"
#include "client/halvex/ui/plot_view_control.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

namespace {

constexpr std::string_view kChargingPath = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0x44";
constexpr auto kReportInterval = std::chrono::milliseconds{10};
constexpr int kDaysBack = 20;  // then as many forward: 40 moves

int current_hour() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour;
}

// The UPS sending its present-status report every 10 ms, the charging bit flipped each time so
// that every report is a change the daemon pushes.
class ReportingUps {
public:
    explicit ReportingUps(SimulatedUps& ups)
        : m_thread{[&ups, this](const std::stop_token& stop) {
              bool charging = false;
              while (!stop.stop_requested()) {
                  charging = !charging;
                  if (ups.send("set " + std::string{kChargingPath} + " " + (charging ? "1" : "0") +
                               "\ninput " + std::string{kPresentStatusReport} + "\n")) {
                      ++m_sent;
                  }
                  std::this_thread::sleep_for(kReportInterval);
              }
          }} {}

    int sent() const { return m_sent.load(); }

private:
    std::atomic<int> m_sent{0};
    std::jthread m_thread;  // last: stopped and joined before the counter goes
};

}  // namespace

class OrvaneEnergyTest : public QObject {
    Q_OBJECT

private slots:
    void everyMoveDrawsItsDayWhileTheUpsPushes() {
        SimulatedSystem system{service::installed};
        std::filesystem::create_directories(system.root.file("/etc/valmond"));
        const halvex::day_value today = halvex::local_day(std::time(nullptr));
        const halvex::test::energyHistory history{today - 2 * kDaysBack, today, current_hour()};
        QVERIFY(history.write());
        QVERIFY(system.start());

        OrvaneApp app;
        app.launch();
        QVERIFY(QTest::qWaitFor([&] { return app.settled(); }, kAppWaitMs));
        app.find<QAction>("m_energy_item")->trigger();
        app.find<QTabBar>("m_segment_period")->setCurrentIndex(0);  // day
        halvex::plotViewControl& chart = *app.delegate().getPlotViewControl();
        const auto shows = [&](halvex::day_value day) {
            return QTest::qWaitFor(
                [&] { return chart.pickedDate() == day && chart.rawData() == history.day(day); },
                kAppWaitMs);
        };
        QVERIFY(shows(today));

        // Every day drawn with values that are not that day's.
        QStringList wrong;
        const auto recorder = connect(&chart, &halvex::plotViewControl::graphReloaded, this, [&] {
            const QStringList& drawn = chart.rawData();
            if (drawn != QStringList(drawn.size(), QStringLiteral("0")) &&
                drawn != history.day(chart.pickedDate())) {
                wrong.append(QString::number(chart.pickedDate()));
            }
        });

        const ReportingUps reporting{system.ups};
        QVERIFY(QTest::qWaitFor([&] { return reporting.sent() > 10; }, kAppWaitMs));
        halvex::day_value day = today;
        for (int move = 0; move < 2 * kDaysBack; ++move) {
            const bool back = move < kDaysBack;
            app.find<QPushButton>(back ? "m_button_prev" : "m_button_next")->click();
            day += back ? -1 : 1;
            QVERIFY2(shows(day), qPrintable(QStringLiteral("move %1 to day %2 drew %3")
                                                .arg(move)
                                                .arg(day)
                                                .arg(chart.rawData().join(QLatin1Char(',')))));
        }
        disconnect(recorder);
        QCOMPARE(wrong, QStringList{});
        QVERIFY(app.running());
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneEnergyTest>(argc, argv);
}

#include "orvane_energy_test.moc"
