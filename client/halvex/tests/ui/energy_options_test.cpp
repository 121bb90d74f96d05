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
#include "client/halvex/tests/ui/energy_page_fixture.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/chart_day.h"
#include "client/halvex/ui/plot_view_control.h"

namespace valmon::halvex::test {

namespace {

// Reads the key as persisted, so tests compare stored forms: ratios as text, units and currencies
// as integers.
QVariant stored(const char* key) {
    return preferences::getPreferencesValueforkey(QString::fromLatin1(key));
}

}  // namespace

// Each slot gets a fresh page on empty preferences through init and build; cleanup destroys it and
// puts the default locale back to C, which storedKeysComeBackInAnyLocale changes.
class energyOptionsTest : public QObject, public energyPageFixture {
    Q_OBJECT

private:
    void type(const char* field, const QString& text) {
        auto* input = find<QLineEdit>(field);
        input->selectAll();
        // Selecting all before typing makes the new text replace the old; an empty text is a
        // Backspace on the selection, so clearing also goes through a key event.
        if (text.isEmpty()) {
            QTest::keyClick(input, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(input, text);
        }
    }
    // The daemon's answer to the request just made: `watt_hours` in every record.
    void answer(int watt_hours) {
        // One copy of the value per record of the period shown.
        energyPageFixture::answer(QStringList(records(), QString::number(watt_hours)));
    }
    // First point's y as float, so QCOMPARE against float literals uses Qt's fuzzy float
    // comparison.
    float plotted() const { return static_cast<float>(m_chart->plotData().at(0).y()); }
    QString yTitle() {
        const auto axes = find<QChartView>("m_hostView")->chart()->axes(Qt::Vertical);
        // Empty text when the chart has no vertical axis.
        return axes.isEmpty() ? QString{} : axes.front()->titleText();
    }

private slots:
    void init() {
        preferences::removePreferences();
        build();
    }

    void cleanup() {
        destroy();
        QLocale::setDefault(QLocale::c());
    }

    void co2RatioOfOneUnitGivesTheOther() {
        m_chart->initCountryRatio(QStringLiteral("en"), QStringLiteral("USD"));
        // CO2 popup index 0 is lb and index 1 kg, and energy popup index 1 plots CO2, as the
        // titles asserted below show.
        choose("m_popup_co2_unit", 0);
        choose("m_popup_energy_unit", 1);
        // 100000 Wh is 100 kWh; at 1.2 lb per kWh that plots 120.
        answer(100000);
        type("m_input_co2_ratio", QStringLiteral("1.2"));
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(), QStringLiteral("1.2"));
        QCOMPARE(plotted(), 120.0f);
        QCOMPARE(yTitle(), QStringLiteral("lb"));
        QCOMPARE(stored(kPrefCo2Ratio), QVariant(QStringLiteral("1.2")));

        // The kg ratio follows: 1.2 x 0.4536.
        choose("m_popup_co2_unit", 1);
        // The product 0.54432 is shown to four decimals as 0.5443, and 100 kWh at that ratio plots
        // 54.43.
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(), QStringLiteral("0.5443"));
        QCOMPARE(find<QLabel>("m_text_co2_unit")->text(), QStringLiteral("kg/kWh"));
        QCOMPARE(plotted(), 54.43f);
        QCOMPARE(stored(kPrefCo2Unit), QVariant(1));

        // Emptied: the default again, shown as the placeholder.
        type("m_input_co2_ratio", QString());
        // An empty field falls back to the default ratio 0.535, so 100 kWh plots 53.5.
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->placeholderText(), QStringLiteral("0.535"));
        QCOMPARE(plotted(), 53.5f);
    }

    // A ratio is taken as the number typed, or refused in sight: the field marked, Save
    // refused, and the chart and stored keys keep the last number.
    void ratioFieldsTakeNumbersOrRefuseThem() {
        // Currency index 0 with energy popup index 2, the cost plot; 1000 Wh is one kWh, so the
        // plot equals the ratio.
        choose("m_popup_cost_unit", 0);
        choose("m_popup_energy_unit", 2);
        answer(1000);
        auto* field = find<QLineEdit>("m_input_cost_ratio");
        auto* save = find<QPushButton>("m_button_save_options");
        type("m_input_cost_ratio", QStringLiteral("1,5"));
        // A comma typed in the field is shown as a point and the number is taken.
        QCOMPARE(field->text(), QStringLiteral("1.5"));
        QCOMPARE(plotted(), 1.5f);
        QCOMPARE(stored(kPrefCostRatio), QVariant(QStringLiteral("1.5")));
        QVERIFY(save->isEnabled());

        find<QPushButton>("m_button_options")->click();
        QTRY_VERIFY(find<QDialog>("m_panel")->isVisible());
        // Typed key by key: the chart keeps the last text the field took on the way.
        struct Case {
            const char* typed;
            const char* taken;
            float plotted;  // 1 kWh at the ratio taken; 12345 USD shows as 12.35 kUSD
        };
        // Each case first resets the field to "2", so a text refused from its first key, ".",
        // leaves 2 in effect, while "1e308" stops at "1" because "1e" is refused.
        for (const auto& [typed, taken, shown] :
             {Case{"1e308", "1", 1.0f}, Case{".", "2", 2.0f}, Case{"12a3", "12", 12.0f},
              Case{"1.2.3", "1.2", 1.2f}, Case{"123456", "12345", 12.35f}}) {
            type("m_input_cost_ratio", QStringLiteral("2"));
            type("m_input_cost_ratio", QString::fromLatin1(typed));
            QCOMPARE(field->text(), QString::fromLatin1(typed));
            QVERIFY2(field->property("refused").toBool(), typed);
            QVERIFY(!field->styleSheet().isEmpty());
            QVERIFY(!save->isEnabled());
            QCOMPARE(plotted(), shown);
            QCOMPARE(stored(kPrefCostRatio), QVariant(QString::fromLatin1(taken)));
            // Saving through the sheet's own call while a text is refused leaves the sheet open.
            m_chart->saveOptionsSheet();
            QVERIFY2(find<QDialog>("m_panel")->isVisible(), typed);
        }
        // A change of unit stores and draws the options, but not a refused text: the lone
        // point does not become a ratio of 0 that way either.
        auto* co2 = find<QLineEdit>("m_input_co2_ratio");
        type("m_input_co2_ratio", QStringLiteral("0.5"));
        choose("m_popup_energy_unit", 1);
        // CO2 plotted at ratio 0.5; this is the reference once the field holds a refused ".".
        const float at_half = plotted();
        type("m_input_co2_ratio", QStringLiteral("."));
        QVERIFY(co2->property("refused").toBool());
        // A cost unit change stores and redraws the options; the CO2 key and the plot must still
        // hold 0.5, and the field keeps its refused text.
        choose("m_popup_cost_unit", 1);
        QCOMPARE(stored(kPrefCo2Ratio), QVariant(QStringLiteral("0.5")));
        QCOMPARE(plotted(), at_half);
        QCOMPARE(co2->text(), QStringLiteral("."));
        // The CO2 unit's own popup puts the ratio in effect back into the field.
        choose("m_popup_co2_unit", 1 - find<QComboBox>("m_popup_co2_unit")->currentIndex());
        QVERIFY(!co2->property("refused").toBool());
        QVERIFY(co2->text() != QStringLiteral("."));
        // Back to the cost plot for the rest of the test.
        choose("m_popup_energy_unit", 2);

        // Mended, the field is taken again and Save closes the sheet.
        type("m_input_cost_ratio", QStringLiteral("0.25"));
        QVERIFY(!field->property("refused").toBool());
        QVERIFY(field->styleSheet().isEmpty());
        QCOMPARE(plotted(), 0.25f);
        save->click();
        QTRY_VERIFY(!find<QDialog>("m_panel")->isVisible());
        QCOMPARE(stored(kPrefCostRatio), QVariant(QStringLiteral("0.25")));
    }

    void currencyNameKeepsItsLetters() {
        // Currency index 5 takes a typed name; until one is given the unit label reads NONE.
        choose("m_popup_cost_unit", 5);
        QVERIFY(!find<QLineEdit>("m_input_cost_custom")->isHidden());
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("NONE/kWh"));
        type("m_input_cost_custom", QStringLiteral("eu1r"));
        // Typed "eu1r" comes out "EUR": letters are upper-cased and the digit dropped.
        QCOMPARE(find<QLineEdit>("m_input_cost_custom")->text(), QStringLiteral("EUR"));
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("EUR/kWh"));
        type("m_input_cost_custom", QString());
        // Cleared, the name shows its placeholder and the label goes back to NONE.
        QCOMPARE(find<QLineEdit>("m_input_cost_custom")->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("NONE/kWh"));
    }

    // Cancel, Escape and closing the sheet put back what it showed: units, ratios, the custom
    // name, with the stored keys and the chart in agreement.
    void cancellingRestoresWhatTheSheetShowed_data() {
        // How the sheet is left: its cancel button, Escape in a field, or closing the dialog.
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("window closed") << "close";
    }
    void cancellingRestoresWhatTheSheetShowed() {
        QFETCH(QString, how);
        // The state before the sheet opens: currency index 1 (EUR, as the label below shows), kg
        // at 0.5, 0.3 per kWh, the cost plot, and one kWh per record, so the plot reads 0.3.
        choose("m_popup_cost_unit", 1);
        choose("m_popup_co2_unit", 1);
        type("m_input_co2_ratio", QStringLiteral("0.5"));
        type("m_input_cost_ratio", QStringLiteral("0.3"));
        choose("m_popup_energy_unit", 2);
        answer(1000);
        const float in_euros = plotted();
        QCOMPARE(in_euros, 0.3f);
        auto* panel = find<QDialog>("m_panel");
        find<QPushButton>("m_button_options")->click();
        QTRY_VERIFY(panel->isVisible());

        type("m_input_cost_ratio", QStringLiteral("7"));
        choose("m_popup_cost_unit", 3);
        type("m_input_cost_ratio", QStringLiteral("9"));
        choose("m_popup_cost_unit", 5);
        type("m_input_cost_custom", QStringLiteral("abc"));
        type("m_input_co2_ratio", QStringLiteral("4"));
        choose("m_popup_co2_unit", 0);
        type("m_input_co2_ratio", QStringLiteral("1e3"));
        // Edits inside the sheet are stored and drawn at once, as the custom currency key and the
        // upper-cased ABC title show before leaving it.
        QCOMPARE(stored(kPrefCostCurrency), QVariant(5));
        QCOMPARE(yTitle(), QStringLiteral("ABC"));

        if (how == QLatin1String("cancel")) {
            find<QPushButton>("m_button_cancel_options")->click();
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(find<QLineEdit>("m_input_co2_ratio"), Qt::Key_Escape);
        } else {
            panel->close();
        }
        // Every field, stored key and the plot must match the state before the sheet opened, with
        // no refusal marked and Save enabled.
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(find<QComboBox>("m_popup_cost_unit")->currentIndex(), 1);
        QCOMPARE(find<QComboBox>("m_popup_co2_unit")->currentIndex(), 1);
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("EUR/kWh"));
        QCOMPARE(find<QLabel>("m_text_co2_unit")->text(), QStringLiteral("kg/kWh"));
        QCOMPARE(find<QLineEdit>("m_input_cost_ratio")->text(), QStringLiteral("0.3"));
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(), QStringLiteral("0.5"));
        QCOMPARE(find<QLineEdit>("m_input_cost_custom")->text(), QString());
        QVERIFY(!find<QLineEdit>("m_input_co2_ratio")->property("refused").toBool());
        QVERIFY(find<QPushButton>("m_button_save_options")->isEnabled());
        QCOMPARE(stored(kPrefCostCurrency), QVariant(1));
        QCOMPARE(stored(kPrefCostRatio), QVariant(QStringLiteral("0.3")));
        QCOMPARE(stored(kPrefCo2Unit), QVariant(1));
        QCOMPARE(stored(kPrefCo2Ratio), QVariant(QStringLiteral("0.5")));
        QCOMPARE(stored(kPrefCostCustom), QVariant(QString()));
        QCOMPARE(plotted(), in_euros);
        QCOMPARE(yTitle(), QStringLiteral("EUR"));
        // The ratios typed for other currencies in the cancelled sheet are gone too.
        choose("m_popup_cost_unit", 3);
        QVERIFY(find<QLineEdit>("m_input_cost_ratio")->text() != QStringLiteral("9"));
        choose("m_popup_co2_unit", 0);
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(),
                 QString::fromStdString(numberToString(0.5f / g_lb_scale, 4)));
    }

    // Stored ratios are texts with "."; a comma locale must read them as the same number.
    void storedKeysComeBackInAnyLocale() {
        // A German default locale writes decimals with a comma, while the stored ratios stay texts
        // with a point.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const day_value today = local_day(std::time(nullptr));
        const civil_date date = civil_from_day(today);
        const auto days = static_cast<qsizetype>(days_in_month(date.year, date.month));
        // Period 2 is month, energy unit 1 the CO2 plot, and the plot data one "2000" per day of
        // this month, picked on today.
        preferences::setPreferences({{kPrefEnergyPeriod, 2},
                                     {kPrefEnergyPickDate, dateOfDay(today)},
                                     {kPrefEnergyUnit, 1},
                                     {kPrefEnergyPlotData, QStringList(days, "2000")},
                                     {kPrefCo2Unit, 1},
                                     {kPrefCo2Ratio, "0.5"},
                                     {kPrefCostCurrency, 0},
                                     {kPrefCostRatio, "0.25"}});
        // Built again so the page reads these keys.
        build();
        QCOMPARE(m_chart->period(), ChartPeriod::month);
        QCOMPARE(m_chart->quantity(), PlotQuantity::co2);
        QCOMPARE(m_chart->rawData(), QStringList(days, "2000"));
        QCOMPARE(find<QLineEdit>("m_input_co2_ratio")->text(), QStringLiteral("0.5"));
        QCOMPARE(plotted(), 1.0f);  // 2 kWh at 0.5 kg
        QCOMPARE(yTitle(), QStringLiteral("kg"));
        choose("m_popup_energy_unit", 2);
        QCOMPARE(plotted(), 0.5f);  // 2 kWh at 0.25 USD

        // Keys written back from the page's kept state: month, the cost plot now chosen, today's
        // pick, and the cost ratio still as "0.25" with a point.
        preferences::setPreferencesValues(m_chart->keptState());
        QCOMPARE(stored(kPrefEnergyPeriod), QVariant(2));
        QCOMPARE(stored(kPrefEnergyUnit), QVariant(2));
        QCOMPARE(stored(kPrefEnergyPickDate).toDateTime(), dateOfDay(today));
        QCOMPARE(stored(kPrefCostRatio), QVariant(QStringLiteral("0.25")));
    }

    void defaultsFollowTheLanguageAndLocaleCurrency() {
        choose("m_popup_cost_unit", 2);
        // GBP is chosen first; the default for de-CH and CHF leaves that choice and its label,
        // while the ratio placeholder shows the value asserted.
        m_chart->initCountryRatio(QStringLiteral("de-CH"), QStringLiteral("CHF"));
        QCOMPARE(find<QComboBox>("m_popup_cost_unit")->currentIndex(), 2);
        QCOMPARE(find<QLabel>("m_text_cost_unit")->text(), QStringLiteral("GBP/kWh"));
        QCOMPARE(find<QLineEdit>("m_input_cost_ratio")->placeholderText(),
                 QStringLiteral("0.190399"));
        // The default for ja-JP and JPY then moves the popup to index 3.
        m_chart->initCountryRatio(QStringLiteral("ja-JP"), QStringLiteral("JPY"));
        QCOMPARE(find<QComboBox>("m_popup_cost_unit")->currentIndex(), 3);
    }

    // Until its reply comes, a month shows zeros for each of its own days, whatever month today
    // is in; the request names the month shown.
    void monthZerosFollowTheMonthShown() {
        const day_value today = local_day(std::time(nullptr));
        // The pick is a day in a leap-year February, with the range starting that January and
        // ending today.
        m_chart->initPickerDateFromDate(day_from_civil(2024, 2, 10), day_from_civil(2024, 1, 1),
                                        today);
        // Cleared so only the tab switch's request is counted.
        m_delegate.requests.clear();
        find<QTabBar>("m_segment_period")->setCurrentIndex(2);
        // Before any reply the month shows one zero per day of its own, 29 here.
        QCOMPARE(m_chart->rawData(), QStringList(29, QStringLiteral("0")));
        QCOMPARE(m_delegate.requests.size(), 1);
        // The request carries period code 2 and the picked day itself, not the month's first.
        QCOMPARE(m_delegate.requests.front().first, std::uint64_t{2});
        QCOMPARE(m_delegate.requests.front().second, dateOfDay(day_from_civil(2024, 2, 10)));
        // A reply of 31 values is taken for any month.
        m_chart->responsePeriodData(ChartPeriod::month, QStringList(31, QStringLiteral("1000")));
        QCOMPARE(m_chart->numberOfRecordsForPlot(), std::size_t{31});
    }

    void largeValuesChangeTheUnitLevel() {
        // 1000000 Wh is 1000 kWh, shown as 1 MWh.
        answer(1000000);
        QCOMPARE(yTitle(), QStringLiteral("MWh"));
        QCOMPARE(plotted(), 1.0f);
        // 999000 Wh stays in kWh at 999, with the top of the Y range at 1000.
        answer(999000);
        QCOMPARE(yTitle(), QStringLiteral("kWh"));
        QCOMPARE(m_chart->yTop(), 1000.0);
        // A period without energy draws its line below the visible range.
        answer(0);
        // Zero plots as -1 against a range top of 0.1.
        QCOMPARE(m_chart->numberForPlot(1, 0), -1.0);
        QCOMPARE(m_chart->yTop(), 0.1);
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::energyOptionsTest>(argc, argv);
}

#include "energy_options_test.moc"
