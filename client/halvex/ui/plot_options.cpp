// CO2 and cost: the ratios in effect, the options sheet, and what the chart keeps between runs.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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

// Name of the dynamic property each ratio field keeps its refused flag under; is_refused reads it
// for allow_save, storeOptionProperties, storePreferences and saveOptionsSheet.
constexpr const char* kRefused = "refused";

// A ratio field holding what is not a number is marked, and the chart keeps its last ratio.
void mark_refused(QLineEdit* field, bool refused) {
    // A field never marked has no such property, so its QVariant is invalid and toBool gives
    // false: an untouched field counts as holding a number.
    field->setProperty(kRefused, refused);
    // An empty style sheet drops the red background, and the field falls back to its inherited
    // style.
    field->setStyleSheet(refused ? QStringLiteral("QLineEdit { background-color: #ffd0d0; }")
                                 : QString());
    field->setToolTip(refused ? QObject::tr("Not a number: type a ratio such as 0.5 or 12.25.")
                              : QString());
}

bool is_refused(const QLineEdit* field) {
    return field->property(kRefused).toBool();
}

// Save is refused while a ratio field holds what is not a number.
void allow_save(const energy_outlets& ui) {
    // Save is enabled only while both ratio fields are unmarked; callers run this after each step
    // that can mark or clear a field.
    ui.m_button_save_options->setEnabled(!is_refused(ui.m_input_co2_ratio) &&
                                         !is_refused(ui.m_input_cost_ratio));
}

// The field shows `ratio` as its text when it holds one, else as its placeholder; either way it
// then holds a number.
void show_ratio(QLineEdit* field, float ratio) {
    // The value shown here is always a number, so any earlier refusal is cleared first.
    mark_refused(field, false);
    const QString text = text_of(numberToString(ratio, 4));
    // An empty field means no ratio was typed, so the ratio in effect goes into the placeholder
    // and the text stays empty; this keeps an empty field empty when the user switches units or
    // currencies.
    if (field->text().isEmpty()) {
        field->setPlaceholderText(text);
    } else {
        field->setText(text);
    }
}

void select_quietly(QComboBox* popup, int index) {
    // The blocker holds back the popup's signals until the end of this scope, so a change made in
    // code reaches no listener; callers refresh labels and fields themselves.
    const QSignalBlocker quiet(popup);
    popup->setCurrentIndex(index);
}

std::optional<int> stored_index(const char* key, int count) {
    return preferences::getPreferencesIndex(QString::fromLatin1(key), count);
}

// A stored ratio text the field would take as typed; nothing for a damaged one.
std::optional<QString> stored_ratio(const char* key) {
    // The length cap goes along with the key, so the preferences read keeps texts to at most 32
    // characters.
    constexpr qsizetype kLongestRatioText = 32;
    const auto text = preferences::getPreferencesText(QString::fromLatin1(key), kLongestRatioText);
    // A text is taken only if ratio_input accepts it, and then in ratio_input's form, which is the
    // same text controlTextDidChange would leave in the field after a user typed it.
    const auto ratio = text ? ratio_input(text->toStdString()) : std::nullopt;
    return ratio ? std::optional<QString>(text_of(*ratio)) : std::nullopt;
}

// The raw values as the chart keeps them: a list of numbers or texts, or nothing.
std::optional<QStringList> stored_plot_data() {
    const QVariant value = preferences::getPreferencesValueforkey(kPrefEnergyPlotData);
    // A missing key gives an invalid QVariant whose type is neither list type, so it returns
    // nothing, and restorePreferences then skips showPeriodData.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) {
        return std::nullopt;
    }
    // For a QVariantList, each item becomes text through its own string conversion.
    return value.toStringList();
}

}  // namespace

bool plotViewControl::co2InKg() const {
    // Entry 1 is kg/kWh and entry 0 is lb/kWh, as changeCo2Unit labels them; any other index, such
    // as -1 for an empty popup, counts as pounds.
    return m_ui.m_popup_co2_unit->currentIndex() == 1;
}

std::size_t plotViewControl::costCurrency() const {
    // An empty popup reports -1, which is clamped to currency 0.
    return static_cast<std::size_t>(std::max(0, m_ui.m_popup_cost_unit->currentIndex()));
}

std::string plotViewControl::currencyName() const {
    return currency_name(costCurrency(), m_ui.m_input_cost_custom->text().toStdString());
}

float plotViewControl::co2Ratio() const {
    const std::size_t unit = co2InKg() ? 1 : 0;
    // The same 0/1 slot as co2InKg picks the typed ratio, and ratio_in_effect chooses between it
    // and the country default.
    return ratio_in_effect(m_custom.co2[unit], m_defaults.co2[unit]);
}

float plotViewControl::costRatio() const {
    // An index past the last ratio slot reads the last slot; with four slots, an index of 6 reads
    // slot 3.
    const std::size_t currency = std::min(costCurrency(), m_custom.cost.size() - 1);
    return ratio_in_effect(m_custom.cost[currency], m_defaults.cost[currency]);
}

void plotViewControl::initCountryRatio(const QString& language, const QString& currency_code) {
    // The defaults are replaced first, so that everything refreshed below shows them.
    m_defaults = country_defaults(language.toStdString());
    changeCo2Unit(m_ui.m_popup_co2_unit->currentIndex());
    // This runs after changeCo2Unit, so the placeholder shows the country default as g_text writes
    // it, replacing the ratio in effect that show_ratio may have put there.
    m_ui.m_input_co2_ratio->setPlaceholderText(text_of(g_text(m_defaults.co2[co2InKg() ? 1 : 0])));
    const int found = m_ui.m_popup_cost_unit->findText(currency_code);
    // Only built-in currencies are picked from the locale's ISO code. A code that is not listed
    // (found is -1) or that matches the custom entry leaves the selection as it was.
    if (found >= 0 && found < static_cast<int>(kCustomCurrency)) {
        select_quietly(m_ui.m_popup_cost_unit, found);
    }
    // This runs even when nothing matched, so the label, the custom-name field and the ratio
    // follow whatever entry is selected.
    changeCostUnit(m_ui.m_popup_cost_unit->currentIndex());
    m_ui.m_input_cost_ratio->setPlaceholderText(
        text_of(g_text(m_defaults.cost[std::min(costCurrency(), kCustomCurrency)])));
}

void plotViewControl::changeCo2Unit(int unit) {
    // Any index but 0 or 1 leaves the label, the field and Save as they are.
    if (unit != 0 && unit != 1) {
        return;
    }
    m_ui.m_text_co2_unit->setText(unit == 0 ? QStringLiteral("lb/kWh") : QStringLiteral("kg/kWh"));
    const auto at = static_cast<std::size_t>(unit);
    show_ratio(m_ui.m_input_co2_ratio, ratio_in_effect(m_custom.co2[at], m_defaults.co2[at]));
    allow_save(m_ui);
}

void plotViewControl::changeCostUnit(int currency) {
    // Indexes 0 through kCustomCurrency are accepted; kCustomCurrency itself is the custom-name
    // entry, and it alone shows the name field.
    if (currency < 0 || currency > static_cast<int>(kCustomCurrency)) {
        return;
    }
    const auto at = static_cast<std::size_t>(currency);
    const bool custom = at == kCustomCurrency;
    m_ui.m_input_cost_custom->setVisible(custom);
    // The custom field's text is passed for every currency; currency_name gets the index too, so
    // it decides how the text is used.
    const std::string name = currency_name(at, m_ui.m_input_cost_custom->text().toStdString());
    m_ui.m_text_cost_unit->setText(text_of(name) + QStringLiteral("/kWh"));
    show_ratio(m_ui.m_input_cost_ratio, ratio_in_effect(m_custom.cost[at], m_defaults.cost[at]));
    allow_save(m_ui);
}

// A field refused as no number leaves its ratio and its stored key as they were.
void plotViewControl::storeOptionProperties() {
    // The slot is the unit or currency selected now. This is why callers change the unit before
    // storing, so the text lands in the new unit's slot.
    if (!is_refused(m_ui.m_input_co2_ratio)) {
        store_co2_text(m_custom, m_defaults, co2InKg() ? 1 : 0,
                       m_ui.m_input_co2_ratio->text().toStdString());
    }
    if (!is_refused(m_ui.m_input_cost_ratio)) {
        store_cost_text(m_custom, m_defaults, costCurrency(),
                        m_ui.m_input_cost_ratio->text().toStdString());
    }
}

void plotViewControl::storePreferences() const {
    // The units and the custom name are always written; a ratio key is written only while its
    // field holds a number, and a refused text is left out of the map.
    QVariantMap options{
        {kPrefCo2Unit, m_ui.m_popup_co2_unit->currentIndex()},
        {kPrefCostCurrency, m_ui.m_popup_cost_unit->currentIndex()},
        {kPrefCostCustom, m_ui.m_input_cost_custom->text()},
    };
    if (!is_refused(m_ui.m_input_co2_ratio)) {
        options.insert(kPrefCo2Ratio, m_ui.m_input_co2_ratio->text());
    }
    if (!is_refused(m_ui.m_input_cost_ratio)) {
        options.insert(kPrefCostRatio, m_ui.m_input_cost_ratio->text());
    }
    preferences::setPreferencesValues(options);
}

void plotViewControl::restorePreferences() {
    // Without stored energy data nothing is restored, and the chart keeps the state that
    // awakeFromNib set up.
    if (!preferences::isPreferencesEnergyDataExits()) {
        return;
    }
    // Each entry is read as its control expects it: a damaged one leaves the default.
    if (const auto period = stored_index(kPrefEnergyPeriod, 4)) {
        // The blocker stops currentChanged from reaching onSegmentPeriod through a connection; the
        // method is called directly instead, so its follow-up runs exactly once.
        const QSignalBlocker quiet(m_ui.m_segment_period);
        m_ui.m_segment_period->setCurrentIndex(*period);
        onSegmentPeriod();
    }
    if (const auto unit = stored_index(kPrefEnergyUnit, m_ui.m_popup_energy_unit->count())) {
        select_quietly(m_ui.m_popup_energy_unit, *unit);
        changeGraphPlotDataColor();
    }
    // showPeriodData drops a list whose length does not fit the period shown, so the period has to
    // be restored before this.
    if (const auto plot_data = stored_plot_data()) {
        showPeriodData(*plot_data);
    }
    if (const auto unit = stored_index(kPrefCo2Unit, m_ui.m_popup_co2_unit->count())) {
        select_quietly(m_ui.m_popup_co2_unit, *unit);
    }
    // The ratio texts are set before the units are settled, and storeOptionProperties below files
    // them under whichever units end up selected.
    if (const auto co2_ratio = stored_ratio(kPrefCo2Ratio)) {
        m_ui.m_input_co2_ratio->setText(*co2_ratio);
    }
    if (const auto cost_ratio = stored_ratio(kPrefCostRatio)) {
        m_ui.m_input_cost_ratio->setText(*cost_ratio);
    }
    if (const auto currency = stored_index(kPrefCostCurrency, m_ui.m_popup_cost_unit->count())) {
        select_quietly(m_ui.m_popup_cost_unit, *currency);
        // The custom name is read only when the stored currency is the custom entry. It is
        // filtered as typing is, and a missing name becomes an empty one.
        if (*currency == static_cast<int>(kCustomCurrency)) {
            constexpr qsizetype kLongestName = 16;
            const auto name = preferences::getPreferencesText(kPrefCostCustom, kLongestName);
            m_ui.m_input_cost_custom->setText(
                text_of(filter_currency_name(name.value_or(QString{}).toStdString())));
        }
    }
    // This must follow every selection above: it copies the restored texts into m_custom for the
    // restored units. The two unit refreshes then rebuild labels and placeholders, and updateGraph
    // rescales the data with the restored ratios.
    storeOptionProperties();
    changeCo2Unit(m_ui.m_popup_co2_unit->currentIndex());
    changeCostUnit(m_ui.m_popup_cost_unit->currentIndex());
    updateGraph();
}

void plotViewControl::updateGraph() {
    // Colours first, then calculateEnergyData rescales the raw watt-hours with the current ratios,
    // then axes are built from the new plot points, and only then is the chart drawn.
    changeGraphPlotDataColor();
    calculateEnergyData();
    generateAxes();
    reloadGraph();
}

QVariantMap plotViewControl::keptState() const {
    // The period is kept as its index and the raw data as a QStringList variant, the type that
    // stored_plot_data accepts when it reads the data back.
    return {{kPrefEnergyPeriod, static_cast<int>(period())},
            {kPrefEnergyUnit, m_ui.m_popup_energy_unit->currentIndex()},
            {kPrefEnergyPickDate, dateOfDay(m_datePicker)},
            {kPrefEnergyPlotData, QVariant(m_orgKwhData)}};
}

void plotViewControl::controlTextDidChange(QLineEdit* field) {
    // Edits to the custom name only rename the cost label; nothing is stored and the chart is not
    // redrawn here.
    if (field == m_ui.m_input_cost_custom) {
        const QString name = text_of(filter_currency_name(field->text().toStdString()));
        field->setText(name);
        if (name.isEmpty()) {
            // An empty name shows a placeholder instead.
            field->setPlaceholderText(QStringLiteral("Name"));
        }
        m_ui.m_text_cost_unit->setText(text_of(currency_name(kCustomCurrency, name.toStdString())) +
                                       QStringLiteral("/kWh"));
        return;
    }
    const auto ratio = ratio_input(field->text().toStdString());
    // Text that ratio_input rejects marks the field and disables Save, then returns before
    // storing, so m_custom and the stored keys keep the last accepted ratio.
    mark_refused(field, !ratio);
    allow_save(m_ui);
    if (!ratio) {
        return;
    }
    const QString text = text_of(*ratio);
    // The accepted text is written back in ratio_input's form, only when it differs from what was
    // typed.
    if (text != field->text()) {
        field->setText(text);
    }
    // An accepted empty text means no custom ratio, so the placeholder shows the default for the
    // current CO2 unit or currency, formatted as show_ratio formats it.
    if (text.isEmpty()) {
        const float fallback = field == m_ui.m_input_co2_ratio
                                   ? m_defaults.co2[co2InKg() ? 1 : 0]
                                   : m_defaults.cost[std::min(costCurrency(), kCustomCurrency)];
        field->setPlaceholderText(text_of(numberToString(fallback, 4)));
    }
    // Keys are written, m_custom is updated from the fields, and then the redraw reads the new
    // ratios through co2Ratio and costRatio.
    storePreferences();
    storeOptionProperties();
    updateGraph();
}

void plotViewControl::ctrlPopupCo2Unit() {
    // The field is refreshed for the new unit first, so storeOptionProperties writes that unit's
    // own ratio text back into its own slot, not the previous unit's text.
    changeCo2Unit(m_ui.m_popup_co2_unit->currentIndex());
    storePreferences();
    storeOptionProperties();
    updateGraph();
}

void plotViewControl::ctrlPopupCostUnit() {
    // Same order as the CO2 handler: the new currency's ratio is shown, then stored under that
    // currency, then drawn.
    changeCostUnit(m_ui.m_popup_cost_unit->currentIndex());
    storePreferences();
    storeOptionProperties();
    updateGraph();
}

void plotViewControl::ctrlPopupEnergyUnit() {
    // The annotation is cleared even when the same entry is picked again. A changed unit only
    // reprojects the series already scaled, with no rescale, and the new index is remembered for
    // the next comparison.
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
    // These snapshots, the field texts and the m_custom copy are what a cancel puts back. Edits
    // made while the sheet is open are stored and drawn as they are typed.
    m_oldCo2Unit = m_ui.m_popup_co2_unit->currentIndex();
    m_oldCostUnit = m_ui.m_popup_cost_unit->currentIndex();
    m_oldEnergyUnit = m_ui.m_popup_energy_unit->currentIndex();
    m_optionsShown = {m_ui.m_input_co2_ratio->text(), m_ui.m_input_cost_ratio->text(),
                      m_ui.m_input_cost_custom->text(), m_custom};
    // open() shows the sheet window-modal and returns at once; its end arrives through the
    // finished signal in didEndOptionsSheet.
    m_ui.m_panel->open();
}

void plotViewControl::saveOptionsSheet() {
    // A ratio field that holds no number keeps the sheet open, marked.
    if (is_refused(m_ui.m_input_co2_ratio) || is_refused(m_ui.m_input_cost_ratio)) {
        return;
    }
    // Accepting needs no further work, because each edit was already applied as it was made;
    // didEndOptionsSheet ignores the accepted code.
    m_ui.m_panel->done(QDialog::Accepted);
}

void plotViewControl::cancelOptionsSheet() {
    m_ui.m_panel->done(QDialog::Rejected);
}

// Cancel, Escape and closing the sheet all end it rejected: it puts back what it showed when it
// opened (units, ratios, the custom name), and the stored keys and the chart follow.
void plotViewControl::didEndOptionsSheet(int returnCode) {
    if (returnCode == QDialog::Accepted) {
        return;
    }
    // The popups are reset without signals, so the unit refreshes below read the old selections
    // from them.
    select_quietly(m_ui.m_popup_cost_unit, static_cast<int>(m_oldCostUnit));
    select_quietly(m_ui.m_popup_co2_unit, static_cast<int>(m_oldCo2Unit));
    // m_custom is put back before the unit refreshes, so show_ratio computes the ratios that were
    // in effect when the sheet opened.
    m_custom = m_optionsShown.custom;
    const auto show_texts = [this] {
        m_ui.m_input_co2_ratio->setText(m_optionsShown.co2_ratio);
        m_ui.m_input_cost_ratio->setText(m_optionsShown.cost_ratio);
        m_ui.m_input_cost_custom->setText(m_optionsShown.cost_custom);
    };
    // Before the unit change, so that labels and placeholders follow the texts; after it, so
    // that the fields read exactly as they did.
    show_texts();
    changeCostUnit(static_cast<int>(m_oldCostUnit));
    changeCo2Unit(static_cast<int>(m_oldCo2Unit));
    show_texts();
    mark_refused(m_ui.m_input_co2_ratio, false);
    mark_refused(m_ui.m_input_cost_ratio, false);
    allow_save(m_ui);
    // Only the stored keys need rewriting; m_custom was already restored directly, so
    // storeOptionProperties is not run.
    storePreferences();
    updateGraph();
}

}  // namespace valmon::halvex
