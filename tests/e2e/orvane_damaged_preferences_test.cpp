// The application started on damaged preferences, against the real daemon: every chart entry
// out of its bounds or of another type, and a UPS identity far too long. The window answers
// throughout and opens the energy page with the defaults.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <cmath>
#include <ctime>

#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/core/preferences.h"
#include "client/halvex/ui/chart_day.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

class OrvaneDamagedPreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void damagedEntriesOpenTheEnergyPageWithDefaults() {
        SimulatedSystem system{service::installed};
        QVERIFY(system.start());
        QVariantList huge;
        for (int i = 0; i < 24; ++i) {
            huge.append(i % 2 == 0 ? QVariant(1e25) : QVariant(std::nan("")));
        }
        halvex::preferences::setPreferences({
            {halvex::kPrefToolbarPage, 1},
            {halvex::kPrefEnergyPeriod, -2},
            {halvex::kPrefEnergyPickDate, QStringLiteral("not a date")},
            {halvex::kPrefEnergyUnit, 1e300},
            {halvex::kPrefEnergyPlotData, huge},
            {halvex::kPrefCo2Unit, QStringLiteral("kg")},
            {halvex::kPrefCo2Ratio, QStringLiteral("1e308")},
            {halvex::kPrefCostCurrency, 6},
            {halvex::kPrefCostRatio, QString(10000, QLatin1Char('7'))},
            {halvex::kPrefModelName, QString(20000, QLatin1Char('M'))},
            {halvex::kPrefRatingPower, QStringLiteral("1500 VA")},
        });

        OrvaneApp app;
        app.launch();
        QCOMPARE(app.find<QStackedWidget>("m_pages")->currentWidget()->objectName(),
                 QStringLiteral("m_view_energy"));
        // From the launch to the chart's first reply, the window keeps answering.
        halvex::test::eventLoopPing ping;
        QTRY_VERIFY_WITH_TIMEOUT(app.settled(), kAppWaitMs);
        QVERIFY2(ping.longest() < halvex::test::kAnswerMs,
                 qPrintable(QString::number(ping.longest())));

        // The damaged identity is not shown; the daemon's is.
        QCOMPARE(app.text("m_text_model_name"), QStringLiteral("SIMUPS 1500"));
        halvex::plotViewControl& chart = *app.delegate().getPlotViewControl();
        QCOMPARE(chart.period(), halvex::ChartPeriod::day);
        QCOMPARE(chart.quantity(), halvex::PlotQuantity::energy);
        QCOMPARE(chart.pickedDate(), halvex::local_day(std::time(nullptr)));
        QCOMPARE(app.find<QComboBox>("m_popup_co2_unit")->currentIndex(), 0);
        QCOMPARE(app.find<QLineEdit>("m_input_co2_ratio")->text(), QString());
        QCOMPARE(app.find<QLineEdit>("m_input_cost_ratio")->text(), QString());
        QVERIFY(chart.yTop() / chart.yInterval() <= 11.0);
        for (const QString& raw : chart.rawData()) {
            QVERIFY(raw.size() < 20);
        }
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneDamagedPreferencesTest>(argc, argv);
}

#include "orvane_damaged_preferences_test.moc"
