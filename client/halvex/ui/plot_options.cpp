// CO2 and cost: the ratios in effect, the options sheet, and what the chart keeps between runs.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QVariantList>

#include "client/halvex/core/preferences.h"
#include "client/halvex/ui/chart_day.h"
#include "client/halvex/ui/plot_view_control.h"

namespace valmon::halvex {

namespace {

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

// The field shows `ratio` as its text when it holds one, else as its placeholder.
void show_ratio(QLineEdit* field, float ratio) {
    const QString text = text_of(numberToString(ratio, 4));
    if (field->text().isEmpty()) {
        field->setPlaceholderText(text);
    } else {
        field->setText(text);
    }
}

void select_quietly(QComboBox* popup, int index) {
    const QSignalBlocker quiet(popup);
    popup->setCurrentIndex(index);
}

std::optional<int> stored_index(const char* key) {
    const QVariant value = preferences::getPreferencesValueforkey(QString::fromLatin1(key));
    bool ok = false;
    const int index = value.toInt(&ok);
    return value.isValid() && ok ? std::optional<int>(index) : std::nullopt;
}

}  // namespace

bool plotViewControl::co2InKg() const {
    return m_ui.m_popup_co2_unit->currentIndex() == 1;
}

std::size_t plotViewControl::costCurrency() const {
    return static_cast<std::size_t>(std::max(0, m_ui.m_popup_cost_unit->currentIndex()));
}

std::string plotViewControl::currencyName() const {
    return currency_name(costCurrency(), m_ui.m_input_cost_custom->text().toStdString());
}

float plotViewControl::co2Ratio() const {
    const std::size_t unit = co2InKg() ? 1 : 0;
    return ratio_in_effect(m_custom.co2[unit], m_defaults.co2[unit]);
}

float plotViewControl::costRatio() const {
    const std::size_t currency = std::min(costCurrency(), m_custom.cost.size() - 1);
    return ratio_in_effect(m_custom.cost[currency], m_defaults.cost[currency]);
}

void plotViewControl::initCountryRatio(const QString& language, const QString& currency_code) {
    m_defaults = country_defaults(language.toStdString());
    changeCo2Unit(m_ui.m_popup_co2_unit->currentIndex());
    m_ui.m_input_co2_ratio->setPlaceholderText(text_of(g_text(m_defaults.co2[co2InKg() ? 1 : 0])));
    const int found = m_ui.m_popup_cost_unit->findText(currency_code);
    if (found >= 0 && found < static_cast<int>(kCustomCurrency)) {
        select_quietly(m_ui.m_popup_cost_unit, found);
    }
    changeCostUnit(m_ui.m_popup_cost_unit->currentIndex());
    m_ui.m_input_cost_ratio->setPlaceholderText(
        text_of(g_text(m_defaults.cost[std::min(costCurrency(), kCustomCurrency)])));
}

void plotViewControl::changeCo2Unit(int unit) {
    if (unit != 0 && unit != 1) {
        return;
    }
    m_ui.m_text_co2_unit->setText(unit == 0 ? QStringLiteral("lb/kWh") : QStringLiteral("kg/kWh"));
    const auto at = static_cast<std::size_t>(unit);
    show_ratio(m_ui.m_input_co2_ratio, ratio_in_effect(m_custom.co2[at], m_defaults.co2[at]));
}

void plotViewControl::changeCostUnit(int currency) {
    if (currency < 0 || currency > static_cast<int>(kCustomCurrency)) {
        return;
    }
    const auto at = static_cast<std::size_t>(currency);
    const bool custom = at == kCustomCurrency;
    m_ui.m_input_cost_custom->setVisible(custom);
    const std::string name = currency_name(at, m_ui.m_input_cost_custom->text().toStdString());
    m_ui.m_text_cost_unit->setText(text_of(name) + QStringLiteral("/kWh"));
    show_ratio(m_ui.m_input_cost_ratio, ratio_in_effect(m_custom.cost[at], m_defaults.cost[at]));
}

void plotViewControl::storeOptionProperties() {
    store_co2_text(m_custom, m_defaults, co2InKg() ? 1 : 0,
                   m_ui.m_input_co2_ratio->text().toStdString());
    store_cost_text(m_custom, m_defaults, costCurrency(),
                    m_ui.m_input_cost_ratio->text().toStdString());
}

void plotViewControl::storePreferences() const {
    preferences::setPreferencesValues({
        {kPrefCo2Unit, m_ui.m_popup_co2_unit->currentIndex()},
        {kPrefCo2Ratio, m_ui.m_input_co2_ratio->text()},
        {kPrefCostCurrency, m_ui.m_popup_cost_unit->currentIndex()},
        {kPrefCostRatio, m_ui.m_input_cost_ratio->text()},
        {kPrefCostCustom, m_ui.m_input_cost_custom->text()},
    });
}

void plotViewControl::restorePreferences() {
    if (!preferences::isPreferencesEnergyDataExits()) {
        return;
    }
    if (const auto period = stored_index(kPrefEnergyPeriod);
        period && *period >= 0 && *period < 4) {
        const QSignalBlocker quiet(m_ui.m_segment_period);
        m_ui.m_segment_period->setCurrentIndex(*period);
        onSegmentPeriod();
    }
    if (const auto unit = stored_index(kPrefEnergyUnit)) {
        select_quietly(m_ui.m_popup_energy_unit, *unit);
        changeGraphPlotDataColor();
    }
    const QVariant plot_data = preferences::getPreferencesValueforkey(kPrefEnergyPlotData);
    if (plot_data.isValid()) {
        showPeriodData(plot_data.toStringList());
    }
    if (const auto unit = stored_index(kPrefCo2Unit)) {
        select_quietly(m_ui.m_popup_co2_unit, *unit);
    }
    const QVariant co2_ratio = preferences::getPreferencesValueforkey(kPrefCo2Ratio);
    if (co2_ratio.isValid()) {
        m_ui.m_input_co2_ratio->setText(co2_ratio.toString());
    }
    const QVariant cost_ratio = preferences::getPreferencesValueforkey(kPrefCostRatio);
    if (cost_ratio.isValid()) {
        m_ui.m_input_cost_ratio->setText(cost_ratio.toString());
    }
    if (const auto currency = stored_index(kPrefCostCurrency)) {
        select_quietly(m_ui.m_popup_cost_unit, *currency);
        if (*currency == static_cast<int>(kCustomCurrency)) {
            m_ui.m_input_cost_custom->setText(
                preferences::getPreferencesValueforkey(kPrefCostCustom).toString());
        }
    }
    storeOptionProperties();
    changeCo2Unit(m_ui.m_popup_co2_unit->currentIndex());
    changeCostUnit(m_ui.m_popup_cost_unit->currentIndex());
    updateGraph();
}

void plotViewControl::updateGraph() {
    changeGraphPlotDataColor();
    calculateEnergyData();
    generateAxes();
    reloadGraph();
}

QVariantMap plotViewControl::keptState() const {
    return {{kPrefEnergyPeriod, static_cast<int>(period())},
            {kPrefEnergyUnit, m_ui.m_popup_energy_unit->currentIndex()},
            {kPrefEnergyPickDate, dateOfDay(m_datePicker)},
            {kPrefEnergyPlotData, QVariant(m_orgKwhData)}};
}

void plotViewControl::controlTextDidChange(QLineEdit* field) {
    if (field == m_ui.m_input_cost_custom) {
        const QString name = text_of(filter_currency_name(field->text().toStdString()));
        field->setText(name);
        if (name.isEmpty()) {
            field->setPlaceholderText(QStringLiteral("Name"));
        }
        m_ui.m_text_cost_unit->setText(text_of(currency_name(kCustomCurrency, name.toStdString())) +
                                       QStringLiteral("/kWh"));
        return;
    }
    const QString text = text_of(filter_ratio_input(field->text().toStdString()));
    field->setText(text);
    if (text.isEmpty()) {
        const float fallback = field == m_ui.m_input_co2_ratio
                                   ? m_defaults.co2[co2InKg() ? 1 : 0]
                                   : m_defaults.cost[std::min(costCurrency(), kCustomCurrency)];
        field->setPlaceholderText(text_of(numberToString(fallback, 4)));
    }
    storePreferences();
    storeOptionProperties();
    updateGraph();
}

void plotViewControl::ctrlPopupCo2Unit() {
    changeCo2Unit(m_ui.m_popup_co2_unit->currentIndex());
    storePreferences();
    storeOptionProperties();
    updateGraph();
}

void plotViewControl::ctrlPopupCostUnit() {
    changeCostUnit(m_ui.m_popup_cost_unit->currentIndex());
    storePreferences();
    storeOptionProperties();
    updateGraph();
}

void plotViewControl::ctrlPopupEnergyUnit() {
    clearAnnotation();
    const int selected = m_ui.m_popup_energy_unit->currentIndex();
    if (selected == m_oldEnergyUnit) {
        return;
    }
    changeGraphPlotDataColor();
    energyToPlotData();
    generateAxes();
    reloadGraph();
    m_oldEnergyUnit = selected;
}

void plotViewControl::openOptionsSheet() {
    clearAnnotation();
    m_oldCo2Unit = m_ui.m_popup_co2_unit->currentIndex();
    m_oldCostUnit = m_ui.m_popup_cost_unit->currentIndex();
    m_oldEnergyUnit = m_ui.m_popup_energy_unit->currentIndex();
    m_ui.m_panel->open();
}

void plotViewControl::saveOptionsSheet() {
    didEndOptionsSheet(QDialog::Accepted);
}

void plotViewControl::cancelOptionsSheet() {
    didEndOptionsSheet(QDialog::Rejected);
    select_quietly(m_ui.m_popup_cost_unit, static_cast<int>(m_oldCostUnit));
    select_quietly(m_ui.m_popup_co2_unit, static_cast<int>(m_oldCo2Unit));
    changeCostUnit(static_cast<int>(m_oldCostUnit));
    changeCo2Unit(static_cast<int>(m_oldCo2Unit));
    // The units came back: store and draw them too, or the stored keys and the chart would
    // still follow the units chosen in the cancelled sheet.
    storePreferences();
    storeOptionProperties();
    updateGraph();
}

void plotViewControl::didEndOptionsSheet(int returnCode) {
    m_ui.m_panel->done(returnCode);
}

}  // namespace valmon::halvex
