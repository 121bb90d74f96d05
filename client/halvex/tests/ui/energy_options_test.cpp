// The chart's options sheet and stored keys, on the real page widgets with a delegate that
// records the chart's requests.
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QValueAxis>
#include <ctime>
#include <memory>

#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/core/preferences.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/chart_day.h"
#include "client/halvex/ui/plot_view_control.h"

namespace valmon::halvex::test {

namespace {

class recordingDelegate : public delegateRequest {
public:
    bool energyAsysnRequestByPeriod(std::uint64_t period, const QDateTime& date) override {
        requests.append({period, date});
        return true;
    }
    QList<QPair<std::uint64_t, QDateTime>> requests;
};

QVariant stored(const char* key) {
    return preferences::getPreferencesValueforkey(QString::fromLatin1(key));
}

}  // namespace

class energyOptionsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<plotViewControl> m_chart;
    recordingDelegate m_delegate;

    void build() {
        m_chart.reset();
        m_host = std::make_unique<QWidget>();
        m_chart = std::make_unique<plotViewControl>();
        m_chart->awakeFromNib(build_energy_page(m_host.get()));
        m_chart->setDelegate(&m_delegate);
        m_host->resize(900, 600);
        m_host->show();
    }
    template <typename Widget>
    Widget* find(const char* outlet) {
        return m_host->findChild<Widget*>(QString::fromLatin1(outlet));
    }
    void choose(const char* popup, int index) {
        auto* box = find<QComboBox>(popup);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    void type(const char* field, const QString& text) {
        auto* input = find<QLineEdit>(field);
        input->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(input, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(input, text);
        }
    }
    // The daemon's answer to the request just made: `watt_hours` in every record.
    void answer(int watt_hours) {
        m_chart->reloadData();
        const auto count = static_cast<qsizetype>(m_chart->numberOfRecordsForPlot());
        m_chart->responsePeriodData(m_chart->period(),
                                    QStringList(count, QString::number(watt_hours)));
    }
    float plotted() const { return static_cast<float>(m_chart->plotData().at(0).y()); }
    QString yTitle() {
        const auto axes = find<QChartView>("m_hostView")->chart()->axes(Qt::Vertical);
        return axes.isEmpty() ? QString{} : axes.front()->titleText();
    }

private slots:
    void init() {
        preferences::removePreferences();
        build();
    }

    void cleanup() {
        m_chart.reset();
        m_host.reset();
        QLocale::setDefault(QLocale::c());
    }

    void co2RatioOfOneUnitGivesTheOther() {
        m_chart->initCountryRatio(QStringLiteral("en"), QStringLiteral("USD"));
        choose("m_popup_co2_unit", 0);
        choose("m_popup_energy_unit", 1);
        answer(100000);
        type("m_input_co2_ratio", QStringLiteral("1.2"));
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(), QStringLiteral("1.2"));
        QCOMPARE(plotted(), 120.0f);
        QCOMPARE(yTitle(), QStringLiteral("lb"));
        QCOMPARE(stored(kPrefCo2Ratio), QVariant(QStringLiteral("1.2")));

        // The kg ratio follows: 1.2 x 0.4536.
        choose("m_popup_co2_unit", 1);
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(), QStringLiteral("0.5443"));
        QCOMPARE(find<QLabel>("m_text_co2_unit")->text(), QStringLiteral("kg/kWh"));
        QCOMPARE(plotted(), 54.43f);
        QCOMPARE(stored(kPrefCo2Unit), QVariant(1));

        // Emptied: the default again, shown as the placeholder.
        type("m_input_co2_ratio", QString());
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->placeholderText(), QStringLiteral("0.535"));
        QCOMPARE(plotted(), 53.5f);
    }

    void ratioFieldsFilterWhatIsTyped() {
        type("m_input_cost_ratio", QStringLiteral("12a3"));
        QCOMPARE(find<QLineEdit>("m_input_cost_ratio")->text(), QStringLiteral("123"));
        type("m_input_cost_ratio", QStringLiteral("1.2.3"));
        QCOMPARE(find<QLineEdit>("m_input_cost_ratio")->text(), QStringLiteral("1.23"));

        choose("m_popup_cost_unit", 5);
        QVERIFY(!find<QLineEdit>("m_input_cost_custom")->isHidden());
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("NONE/kWh"));
        type("m_input_cost_custom", QStringLiteral("eu1r"));
        QCOMPARE(find<QLineEdit>("m_input_cost_custom")->text(), QStringLiteral("EUR"));
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("EUR/kWh"));
        type("m_input_cost_custom", QString());
        QCOMPARE(find<QLineEdit>("m_input_cost_custom")->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("NONE/kWh"));
    }

    // Cancel puts the units back: the popups, the stored keys and the chart all agree again.
    void cancelLeavesSettingsPopupsAndChartInAgreement() {
        choose("m_popup_cost_unit", 1);
        choose("m_popup_energy_unit", 2);
        answer(1000);
        const float in_euros = plotted();
        find<QPushButton>("m_button_options")->click();
        QTRY_VERIFY(find<QDialog>("m_panel")->isVisible());
        choose("m_popup_cost_unit", 3);
        QCOMPARE(stored(kPrefCostCurrency), QVariant(3));
        QVERIFY(plotted() != in_euros);
        QCOMPARE(yTitle(), QStringLiteral("JPY"));

        find<QPushButton>("m_button_cancel_options")->click();
        QTRY_VERIFY(!find<QDialog>("m_panel")->isVisible());
        QCOMPARE(find<QComboBox>("m_popup_cost_unit")->currentIndex(), 1);
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("EUR/kWh"));
        QCOMPARE(stored(kPrefCostCurrency), QVariant(1));
        QCOMPARE(plotted(), in_euros);
        QCOMPARE(yTitle(), QStringLiteral("EUR"));
    }

    // Stored ratios are texts with "."; a comma locale must read them as the same number.
    void storedKeysComeBackInAnyLocale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const day_value today = local_day(std::time(nullptr));
        const civil_date date = civil_from_day(today);
        const auto days = static_cast<qsizetype>(days_in_month(date.year, date.month));
        preferences::setPreferences({{kPrefEnergyPeriod, 2},
                                     {kPrefEnergyPickDate, dateOfDay(today)},
                                     {kPrefEnergyUnit, 1},
                                     {kPrefEnergyPlotData, QStringList(days, "2000")},
                                     {kPrefCo2Unit, 1},
                                     {kPrefCo2Ratio, "0.5"},
                                     {kPrefCostCurrency, 0},
                                     {kPrefCostRatio, "0.25"}});
        build();
        QCOMPARE(m_chart->period(), ChartPeriod::month);
        QCOMPARE(m_chart->quantity(), PlotQuantity::co2);
        QCOMPARE(m_chart->rawData(), QStringList(days, "2000"));
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(), QStringLiteral("0.5"));
        QCOMPARE(plotted(), 1.0f);  // 2 kWh at 0.5 kg
        QCOMPARE(yTitle(), QStringLiteral("kg"));
        choose("m_popup_energy_unit", 2);
        QCOMPARE(plotted(), 0.5f);  // 2 kWh at 0.25 USD

        preferences::setPreferencesValues(m_chart->keptState());
        QCOMPARE(stored(kPrefEnergyPeriod), QVariant(2));
        QCOMPARE(stored(kPrefEnergyUnit), QVariant(2));
        QCOMPARE(stored(kPrefEnergyPickDate).toDateTime(), dateOfDay(today));
        QCOMPARE(stored(kPrefCostRatio), QVariant(QStringLiteral("0.25")));
    }

    void defaultsFollowTheLanguageAndLocaleCurrency() {
        choose("m_popup_cost_unit", 2);
        m_chart->initCountryRatio(QStringLiteral("de-CH"), QStringLiteral("CHF"));
        QCOMPARE(find<QComboBox>("m_popup_cost_unit")->currentIndex(), 2);
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("GBP/kWh"));
        QCOMPARE(find<QLineEdit>("m_input_cost_ratio")->placeholderText(),
                 QStringLiteral("0.190399"));
        m_chart->initCountryRatio(QStringLiteral("ja-JP"), QStringLiteral("JPY"));
        QCOMPARE(find<QComboBox>("m_popup_cost_unit")->currentIndex(), 3);
    }

    // Until its reply comes, a month shows zeros for each of its own days, whatever month today
    // is in; the request names the month shown.
    void monthZerosFollowTheMonthShown() {
        const day_value today = local_day(std::time(nullptr));
        m_chart->initPickerDateFromDate(day_from_civil(2024, 2, 10), day_from_civil(2024, 1, 1),
                                        today);
        m_delegate.requests.clear();
        find<QTabBar>("m_segment_period")->setCurrentIndex(2);
        QCOMPARE(m_chart->rawData(), QStringList(29, QStringLiteral("0")));
        QCOMPARE(m_delegate.requests.size(), 1);
        QCOMPARE(m_delegate.requests.front().first, std::uint64_t{2});
        QCOMPARE(m_delegate.requests.front().second, dateOfDay(day_from_civil(2024, 2, 10)));
        // A reply of 31 values is taken for any month.
        m_chart->responsePeriodData(ChartPeriod::month, QStringList(31, QStringLiteral("1000")));
        QCOMPARE(m_chart->numberOfRecordsForPlot(), std::size_t{31});
    }

    void largeValuesChangeTheUnitLevel() {
        answer(1000000);
        QCOMPARE(yTitle(), QStringLiteral("MWh"));
        QCOMPARE(plotted(), 1.0f);
        answer(999000);
        QCOMPARE(yTitle(), QStringLiteral("kWh"));
        QCOMPARE(m_chart->yTop(), 1000.0);
        // A period without energy draws its line below the visible range.
        answer(0);
        QCOMPARE(m_chart->numberForPlot(1, 0), -1.0);
        QCOMPARE(m_chart->yTop(), 0.1);
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::energyOptionsTest>(argc, argv);
}

#include "energy_options_test.moc"
