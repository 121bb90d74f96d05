// The energy page fed what no daemon or settings file should hold: huge, NaN, negative and
// wrongly typed values in replies, pushes and stored preferences, and a settings file of 64 MB.
// Throughout, the page's event loop keeps answering and the chart stays small.
#include <sys/resource.h>

#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <cmath>
#include <ctime>
#include <memory>

#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/core/energy_conversion.h"
#include "client/halvex/core/preferences.h"
#include "client/halvex/tests/ui/energy_page_fixture.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/chart_day.h"
#include "client/halvex/ui/plot_view_control.h"

namespace valmon::halvex::test {

namespace {

// Texts no watt-hour record holds; a reply value line is at most 511 bytes.
const QStringList kBadValues{
    "1e25", "1e20", "1e21",  "3.4e38", "1e39", "9223372036854775807",         "nan", "inf",
    "-inf", "-5",   "-1e30", "abc",    "",     QString(511, QLatin1Char('9'))};

// How much the process's peak memory may grow while the values arrive. The address sanitizer
// keeps freed memory in quarantine, a few hundred MB: there only the chart's own bounds count.
constexpr long kGrowthKib = kAddressSanitizer ? 1024 * 1024 : 64 * 1024;

long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString settings_file() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Qorvix/Orvane.conf");
}

}  // namespace

class energyBoundsTest : public QObject, public energyPageFixture {
    Q_OBJECT

private:
    // The reply, then time for the view to draw it.
    void answerAndDraw(const QStringList& values) {
        answer(values);
        QTest::qWait(10);
    }
    // The Y axis holds a handful of intervals, and everything drawn is a finite number.
    void verifyChartIsSmall(const QString& what) {
        QVERIFY2(m_chart->yTop() / m_chart->yInterval() <= 11.0, qPrintable(what));
        for (const QPointF& point : m_chart->plotData()) {
            QVERIFY2(std::isfinite(point.y()) && point.y() >= 0, qPrintable(what));
        }
        for (const QString& raw : m_chart->rawData()) {
            QVERIFY2(raw.size() <= 64 && !raw.startsWith(QLatin1Char('-')), qPrintable(what));
        }
    }
    // What a first start shows: the day, energy, the units and ratios of the language.
    void verifyDefaults() {
        QCOMPARE(m_chart->period(), ChartPeriod::day);
        QCOMPARE(m_chart->quantity(), PlotQuantity::energy);
        QCOMPARE(find<QComboBox>("m_popup_co2_unit")->currentIndex(), 0);
        QCOMPARE(find<QComboBox>("m_popup_cost_unit")->currentIndex(), 0);
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(), QString());
        QCOMPARE(find<QLineEdit>("m_input_cost_ratio")->text(), QString());
        QCOMPARE(find<QLineEdit>("m_input_cost_custom")->text(), QString());
        QCOMPARE(m_chart->rawData(), QStringList(24, QStringLiteral("0")));
        QCOMPARE(m_chart->yTop(), 0.1);
    }

private slots:
    void init() {
        preferences::removePreferences();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        build();
        m_chart->initCountryRatio(QStringLiteral("en"), QStringLiteral("USD"));
    }

    void cleanup() {
        destroy();
        QLocale::setDefault(QLocale::c());
    }

    void repliesAndPushesOutOfBoundsKeepThePageAnswering() {
        const long rss_before = max_rss_kib();
        eventLoopPing ping;
        const day_value today = local_day(std::time(nullptr));
        for (int period = 0; period < 4; ++period) {
            find<QTabBar>("m_segment_period")->setCurrentIndex(period);
            const qsizetype count = records();
            for (const QString& bad : kBadValues) {
                const QString what = QStringLiteral("period %1, %2").arg(period).arg(bad.left(20));
                // Among real values the bad one reads as none; alone it leaves an empty chart.
                QStringList values(count, QStringLiteral("1500"));
                values[0] = bad;
                answerAndDraw(values);
                verifyChartIsSmall(what);
                QCOMPARE(m_chart->rawData().at(0), QStringLiteral("0"));
                QCOMPARE(m_chart->plotData().at(1).y(), 1.5);
                answerAndDraw(QStringList(count, bad));
                verifyChartIsSmall(what);
                QCOMPARE(m_chart->yTop(), 0.1);
            }
        }

        // Today's hour pushed with the largest total a push can carry.
        find<QTabBar>("m_segment_period")->setCurrentIndex(0);
        m_chart->ctrlThisPeriod();
        answerAndDraw(QStringList(24, QStringLiteral("1500")));
        const civil_date date = civil_from_day(today);
        const QString stamp = QString::asprintf("%04d%02d%02d05", date.year, date.month, date.day);
        for (const QStringList& push :
             {QStringList{stamp, "999999999999999999", "999999999999999999", "1"},
              QStringList{stamp, "1e25", "nan", "-5"}, QStringList{stamp, "-5", "1", "1"},
              QStringList{stamp, QString(100000, QLatin1Char('9')), "1", "1"}}) {
            m_chart->updatePlotData(push);
            QTest::qWait(10);
            verifyChartIsSmall(push.at(1).left(20));
            QCOMPARE(m_chart->plotData().at(4).y(), 1.5);
        }
        m_chart->updatePlotData({stamp, "2500", "1", "1"});
        QCOMPARE(m_chart->plotData().at(5).y(), 2.5);

        QVERIFY2(ping.longest() < kAnswerMs, qPrintable(QString::number(ping.longest())));
        // Nothing grew with the values: a few tick items, not millions.
        QVERIFY2(max_rss_kib() - rss_before < kGrowthKib,
                 qPrintable(QString::number(max_rss_kib() - rss_before)));
    }

    // Every chart entry damaged: the page starts with the defaults, quickly.
    void storedEntriesOutOfBoundsFallBackToTheirDefaults_data() {
        QTest::addColumn<QVariantMap>("stored");
        const QVariant today = dateOfDay(local_day(std::time(nullptr)));
        const QVariantList huge{1e25, std::nan(""), -5.0, 1e39, QStringLiteral("abc")};
        QVariantList day_of_huge;
        for (int i = 0; i < 24; ++i) {
            day_of_huge.append(huge.at(i % huge.size()));
        }
        QTest::newRow("out of range") << QVariantMap{{kPrefEnergyPeriod, 7},
                                                     {kPrefEnergyPickDate, today},
                                                     {kPrefEnergyUnit, -1},
                                                     {kPrefEnergyPlotData, day_of_huge},
                                                     {kPrefCo2Unit, 2},
                                                     {kPrefCo2Ratio, QStringLiteral("1e308")},
                                                     {kPrefCostCurrency, 99},
                                                     {kPrefCostRatio, QStringLiteral("-3")},
                                                     {kPrefCostCustom, QStringLiteral("ABC")}};
        QTest::newRow("not numbers")
            << QVariantMap{{kPrefEnergyPeriod, std::nan("")},
                           {kPrefEnergyPickDate, today},
                           {kPrefEnergyUnit, 1e300},
                           {kPrefEnergyPlotData, QStringList(24, QStringLiteral("inf"))},
                           {kPrefCo2Unit, QStringLiteral("1")},
                           {kPrefCo2Ratio, QStringLiteral(".")},
                           {kPrefCostCurrency, 1.5},
                           {kPrefCostRatio, QStringLiteral("nan")}};
        QTest::newRow("wrong types")
            << QVariantMap{{kPrefEnergyPeriod, QVariantList{1}},
                           {kPrefEnergyPickDate, today},
                           {kPrefEnergyUnit, QStringLiteral("cost")},
                           {kPrefEnergyPlotData, QString(1000000, QLatin1Char('9'))},
                           {kPrefCo2Unit, QVariantMap{}},
                           {kPrefCo2Ratio, 0.5},
                           {kPrefCostCurrency, today},
                           {kPrefCostRatio, QStringList{"1"}}};
        QTest::newRow("huge texts")
            << QVariantMap{{kPrefEnergyPeriod, 0},
                           {kPrefEnergyPickDate, today},
                           {kPrefEnergyPlotData, QVariantList(24, QString(2000, QLatin1Char('9')))},
                           {kPrefCo2Ratio, QString(20000, QLatin1Char('1'))},
                           {kPrefCostCurrency, 5},
                           {kPrefCostCustom, QString(20000, QLatin1Char('A'))}};
    }
    void storedEntriesOutOfBoundsFallBackToTheirDefaults() {
        QFETCH(QVariantMap, stored);
        preferences::setPreferences(stored);
        eventLoopPing ping;
        build();
        QTest::qWait(20);
        QCOMPARE(m_chart->period(), ChartPeriod::day);
        QCOMPARE(m_chart->quantity(), PlotQuantity::energy);
        QCOMPARE(find<QComboBox>("m_popup_co2_unit")->currentIndex(), 0);
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(), QString());
        QCOMPARE(find<QLineEdit>("m_input_cost_ratio")->text(), QString());
        QVERIFY(find<QLineEdit>("m_input_cost_custom")->text().size() <= 3);
        QCOMPARE(m_chart->rawData(), QStringList(24, QStringLiteral("0")));
        verifyChartIsSmall(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(ping.longest() < kAnswerMs, qPrintable(QString::number(ping.longest())));
    }

    // 64 MB of garbage where the settings file should be: read as no settings, and never written
    // over.
    void settingsFileOfGarbageStartsWithDefaults() {
        destroy();
        QVERIFY(QDir().mkpath(QFileInfo(settings_file()).path()));
        {
            QFile file(settings_file());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray block(1024 * 1024, '\0');
            for (int i = 0; i < 64; ++i) {
                QRandomGenerator::global()->fillRange(
                    reinterpret_cast<quint32*>(block.data()),
                    static_cast<qsizetype>(block.size() / sizeof(quint32)));
                // Now and then something that looks like the map's key.
                block.replace(0, 12, "Preferences=");
                QVERIFY(file.write(block) == block.size());
            }
        }
        const long rss_before = max_rss_kib();
        eventLoopPing ping;
        build();
        QTest::qWait(20);
        verifyDefaults();
        QVERIFY(!preferences::isPreferencesExits());
        QVERIFY2(ping.longest() < kAnswerMs, qPrintable(QString::number(ping.longest())));
        QVERIFY2(max_rss_kib() - rss_before < 32 * 1024,
                 qPrintable(QString::number(max_rss_kib() - rss_before)));

        // An option changed all the same is not stored there.
        const QDateTime written = QFileInfo(settings_file()).lastModified();
        find<QComboBox>("m_popup_co2_unit")->setCurrentIndex(1);
        emit find<QComboBox>("m_popup_co2_unit")->activated(1);
        QCOMPARE(find<QComboBox>("m_popup_co2_unit")->currentIndex(), 1);
        QCOMPARE(QFile(settings_file()).size(), 64 * 1024 * 1024);
        QCOMPARE(QFileInfo(settings_file()).lastModified(), written);
        QVERIFY(!preferences::isPreferencesExits());
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::energyBoundsTest>(argc, argv);
}

#include "energy_bounds_test.moc"
