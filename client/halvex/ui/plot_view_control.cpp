// The chart's data side: set-up, requests and replies, the hourly push, scaling.
#include "client/halvex/ui/plot_view_control.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <algorithm>
#include <ctime>
#include <functional>

#include "client/halvex/core/energy_push.h"
#include "client/halvex/ui/chart_day.h"

namespace valmon::halvex {

namespace {

// place_push takes std::string items, so each pushed text is converted here.
std::vector<std::string> to_strings(const QStringList& list) {
    std::vector<std::string> strings;
    strings.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list) {
        strings.push_back(item.toStdString());
    }
    return strings;
}

day_value today() {
    // local_day turns the current wall-clock time into today's day value.
    return local_day(std::time(nullptr));
}

}  // namespace

plotViewControl::plotViewControl(QObject* parent) : QObject(parent) {}

void plotViewControl::initial() {
    // The data and the series are emptied, and m_custom starts from no_custom_ratios, so each
    // ratio comes from the country defaults until one is typed.
    clearAnnotation();
    m_plotData.clear();
    m_orgKwhData.clear();
    m_series = {};
    m_oldPeriod = 0;
    m_oldSegmentPeriod = 0;
    m_defaults = {};
    m_custom = no_custom_ratios();
}

void plotViewControl::awakeFromNib(const energy_outlets& outlets) {
    // The outlets are copied first, because every step after this reads m_ui.
    m_ui = outlets;
    initial();
    const QLocale locale = QLocale::system();
    // The first UI language picks the country defaults, and the ISO currency code preselects a
    // built-in currency.
    initCountryRatio(locale.uiLanguages().value(0),
                     locale.currencySymbol(QLocale::CurrencyIsoCode));
    // QLocale reports the first weekday as a Qt::DayOfWeek, Monday 1 to Sunday 7; m_weekArray[0]
    // then serves as the week's first day in getFirstDayOfWeek.
    m_weekArray = week_map(weekday_from_iso(static_cast<int>(locale.firstDayOfWeek())));
    initGraph();
    const day_value now = today();
    initPickerDateFromDate(now, now, now);
    m_ui.m_button_prev->setToolTip(QStringLiteral("Previous Day"));
    m_ui.m_button_next->setToolTip(QStringLiteral("Next Day"));
    m_ui.m_input_cost_custom->hide();
    // Restoring runs before connectControls, and m_oldEnergyUnit is taken after it, so the
    // restored selections trigger no handlers and a first re-pick of the same unit is skipped.
    restorePreferences();
    m_oldEnergyUnit = m_ui.m_popup_energy_unit->currentIndex();
    connectControls();
}

void plotViewControl::connectControls() {
    connect(m_ui.m_segment_period, &QTabBar::currentChanged, this,
            &plotViewControl::onSegmentPeriod);
    connect(m_ui.m_popup_year, &QComboBox::activated, this, &plotViewControl::ctrlPopupYear);
    connect(m_ui.m_popup_month, &QComboBox::activated, this, &plotViewControl::ctrlPopupMonth);
    connect(m_ui.m_popup_week_day, &QComboBox::activated, this, &plotViewControl::ctrlPopupWeekDay);
    connect(m_ui.m_button_prev, &QPushButton::clicked, this, &plotViewControl::ctrlPreviousDate);
    connect(m_ui.m_button_next, &QPushButton::clicked, this, &plotViewControl::ctrlNextDate);
    connect(m_ui.m_button_this_period, &QPushButton::clicked, this,
            &plotViewControl::ctrlThisPeriod);
    connect(m_ui.m_popup_energy_unit, &QComboBox::activated, this,
            &plotViewControl::ctrlPopupEnergyUnit);
    connect(m_ui.m_button_options, &QPushButton::clicked, this, &plotViewControl::openOptionsSheet);
    connect(m_ui.m_popup_co2_unit, &QComboBox::activated, this, &plotViewControl::ctrlPopupCo2Unit);
    connect(m_ui.m_popup_cost_unit, &QComboBox::activated, this,
            &plotViewControl::ctrlPopupCostUnit);
    connect(m_ui.m_button_save_options, &QPushButton::clicked, this,
            &plotViewControl::saveOptionsSheet);
    connect(m_ui.m_button_cancel_options, &QPushButton::clicked, this,
            &plotViewControl::cancelOptionsSheet);
    connect(m_ui.m_panel, &QDialog::finished, this, &plotViewControl::didEndOptionsSheet);
    for (QLineEdit* field :
         {m_ui.m_input_co2_ratio, m_ui.m_input_cost_ratio, m_ui.m_input_cost_custom}) {
        // textEdited fires only on user edits, not on setText, so the texts set in code by
        // controlTextDidChange and didEndOptionsSheet do not call back into it.
        connect(field, &QLineEdit::textEdited, this,
                [this, field] { controlTextDidChange(field); });
    }
}

ChartPeriod plotViewControl::period() const {
    // An unset segment (-1) is clamped to the first period.
    return static_cast<ChartPeriod>(std::max(0, m_ui.m_segment_period->currentIndex()));
}

PlotQuantity plotViewControl::quantity() const {
    const int index = m_ui.m_popup_energy_unit->currentIndex();
    // Entries 1 and 2 map directly onto PlotQuantity; any other index shows energy.
    return index == 1 || index == 2 ? static_cast<PlotQuantity>(index) : PlotQuantity::energy;
}

bool plotViewControl::asycnRequestPeriodData() {
    if (m_delegate == nullptr) {
        return false;
    }
    const ChartPeriod shown = period();
    // A week is requested by its first day, and responsePeriodData builds its key the same way, so
    // the two keys match.
    const day_value date =
        shown == ChartPeriod::week ? getFirstDayOfWeek(m_datePicker) : m_datePicker;
    if (!m_delegate->energyAsysnRequestByPeriod(static_cast<std::uint64_t>(shown),
                                                dateOfDay(date))) {
        return false;
    }
    // Only a request the delegate accepted is recorded as awaited.
    m_requests.sent(request_key(shown, date));
    return true;
}

day_value plotViewControl::getFirstDayOfWeek(day_value date) const {
    return first_day_of_week(date, m_weekArray[0]);
}

bool plotViewControl::responsePeriodData(ChartPeriod replied, const QStringList& values) {
    // Only the reply to a request for what is shown now is drawn; one for a day the user has
    // since left is dropped.
    const auto answered = m_requests.take(replied, static_cast<std::size_t>(values.size()));
    const ChartPeriod shown = period();
    const day_value date =
        shown == ChartPeriod::week ? getFirstDayOfWeek(m_datePicker) : m_datePicker;
    // The key taken must equal the key of the period and day shown now; otherwise the reply is
    // dropped. Either way the method returns true.
    if (answered && *answered == request_key(shown, date)) {
        showPeriodData(values);
    }
    return true;
}

void plotViewControl::showPeriodData(const QStringList& values) {
    // A list whose length does not fit the period shown is ignored, and the current data stays.
    if (!fits_period(period(), static_cast<std::size_t>(values.size()))) {
        return;
    }
    m_orgKwhData.clear();
    for (const QString& value : values) {
        m_orgKwhData.append(QString::fromStdString(bounded_raw_text(value.toStdString())));
    }
    calculateEnergyData();
    generateAxes();
    reloadGraph();
}

void plotViewControl::updatePlotData(const QStringList& values) {
    const auto placed = place_push(to_strings(values), period(), m_datePicker, m_weekArray,
                                   static_cast<std::size_t>(m_orgKwhData.size()));
    if (!placed) {
        return;
    }
    // One raw slot is replaced, and the whole series is then rescaled and redrawn.
    m_orgKwhData[static_cast<qsizetype>(placed->index)] =
        QString::fromStdString(bounded_raw_text(placed->value));
    calculateEnergyData();
    generateAxes();
    reloadGraph();
}

void plotViewControl::calculateEnergyData() {
    std::vector<float> watt_hours;
    watt_hours.reserve(static_cast<std::size_t>(m_orgKwhData.size()));
    for (const QString& raw : m_orgKwhData) {
        watt_hours.push_back(raw_watt_hours(raw.toStdString()));
    }
    m_series = scale_energy(watt_hours, co2Ratio(), costRatio(), co2InKg());
    energyToPlotData();
}

void plotViewControl::energyToPlotData() {
    // Only the selected quantity's series becomes plot points, with x set to the record index.
    const std::vector<float> values = plot_values(series_of(m_series, quantity()));
    m_plotData.clear();
    for (std::size_t i = 0; i < values.size(); ++i) {
        m_plotData.emplace_back(static_cast<double>(i), static_cast<double>(values[i]));
    }
}

void plotViewControl::reloadData() {
    // Zeros sized for the period are drawn first, clearing the previous data until the reply
    // arrives.
    showPeriodData(produceEmptyArra());
    const day_value now = today();
    if (!isEqualMaxDate(now)) {
        setMaxDate(now);
    }
    // With no delegate, or a refused request, zero data and axes are set up without a reply to
    // wait for.
    if (!asycnRequestPeriodData()) {
        gererateEmptyPlotData();
        generateAxes();
    }
}

QStringList plotViewControl::produceEmptyArra() const {
    // Sized by the month shown: a zero list for the current month would not fit February.
    return QStringList(static_cast<qsizetype>(record_count(period(), m_datePicker)),
                       QStringLiteral("0"));
}

void plotViewControl::gererateEmptyPlotData() {
    const std::size_t count = record_count(period(), m_datePicker);
    m_orgKwhData = QStringList(static_cast<qsizetype>(count), QStringLiteral("0"));
    // Scaling zeros with zero ratios makes every series zero.
    m_series = scale_energy(std::vector<float>(count, 0.0f), 0.0f, 0.0f, true);
    energyToPlotData();
}

template <typename Compare>
float plotViewControl::plottedExtreme(Compare better) const {
    float extreme = 0.0f;
    for (std::size_t i = 0; i < m_plotData.size(); ++i) {
        const auto y = static_cast<float>(m_plotData[i].y());
        // The first point always seeds the result, so all-negative data such as -3 and -1 gives a
        // maximum of -1, not the 0 start value; with no points the result is 0.
        extreme = i == 0 || better(y, extreme) ? y : extreme;
    }
    return extreme;
}

float plotViewControl::getMaxDataValue() const {
    return plottedExtreme(std::greater<float>{});
}

float plotViewControl::getMinDataValue() const {
    return plottedExtreme(std::less<float>{});
}

}  // namespace valmon::halvex
