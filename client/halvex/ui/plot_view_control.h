#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <cstdint>
#include <vector>

#include "client/halvex/core/chart_navigation.h"
#include "client/halvex/core/energy_conversion.h"
#include "client/halvex/core/energy_request_queue.h"
#include "client/halvex/core/energy_scaling.h"
#include "client/halvex/ui/delegate_request.h"
#include "client/halvex/ui/energy_page.h"

QT_BEGIN_NAMESPACE
class QAreaSeries;
class QCategoryAxis;
class QChart;
class QGraphicsRectItem;
class QLineEdit;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace valmon::halvex {

class ChartHostingView;

// The energy chart's controller: it asks its delegate for a period's watt-hours, scales the reply
// into energy, CO2 and cost, draws the line chart, and moves the picked day. Its methods live in
// files by concern: data (this header's .cpp), navigation, options and graph.
class plotViewControl : public QObject {
    Q_OBJECT

public:
    explicit plotViewControl(QObject* parent = nullptr);
    ~plotViewControl() override;

    // The set-up, once the page's widgets exist.
    void awakeFromNib(const energy_outlets& outlets);
    void initial();

    delegateRequest* delegate() const { return m_delegate; }
    void setDelegate(delegateRequest* delegate) { m_delegate = delegate; }

    // Data: requests, replies, the hourly push, scaling.
    bool asycnRequestPeriodData();
    // A period reply: `replied` is the period its list's key names.
    bool responsePeriodData(ChartPeriod replied, const QStringList& values);
    void updatePlotData(const QStringList& values);
    void calculateEnergyData();
    void energyToPlotData();
    void reloadData();
    void gererateEmptyPlotData();
    QStringList produceEmptyArra() const;
    float getMaxDataValue() const;
    float getMinDataValue() const;
    // The channel went away: the replies still awaited will never come.
    void forgetOutstandingRequests() { m_requests.clear(); }

    // Dates and navigation.
    void initPickerDateFromDate(day_value date, day_value minDate, day_value maxDate);
    void onSegmentPeriod();
    void ctrlPopupYear();
    void ctrlPopupMonth();
    void ctrlPopupWeekDay();
    void ctrlThisPeriod();
    void ctrlPreviousDate();
    void ctrlNextDate();
    bool isEqualMaxDate(day_value date) const { return date == m_range.today; }
    void setMaxDate(day_value date) { m_range.today = date; }
    day_value getFirstDayOfWeek(day_value date) const;

    // Date picker lists.
    void setYearRange();
    void setMonthRange();
    void setWeekDayRange(day_value date);
    void setPickerMaxRange();
    void setPickerMinRange();
    void setPickerRange();
    void setThisPeriod();
    void setDateList(day_value date);

    // CO2 and cost, the options sheet and the stored keys.
    void initCountryRatio(const QString& language, const QString& currency_code);
    void changeCo2Unit(int unit);
    void changeCostUnit(int currency);
    void storeOptionProperties();
    void storePreferences() const;
    void restorePreferences();
    void updateGraph();
    // What the application keeps of the chart between runs: period, unit, picked day and data.
    QVariantMap keptState() const;
    void controlTextDidChange(QLineEdit* field);
    void ctrlPopupCo2Unit();
    void ctrlPopupCostUnit();
    void ctrlPopupEnergyUnit();
    void openOptionsSheet();
    void saveOptionsSheet();
    void cancelOptionsSheet();

    // The graph, its data source and the hover annotation.
    void initGraph();
    void generateAxes();
    void changeGraphPlotDataColor();
    void showXLabels();
    void reloadGraph();
    void clearAnnotation();
    void scatterPlot(std::size_t recordIndex);
    std::size_t numberOfRecordsForPlot() const { return m_plotData.size(); }
    double numberForPlot(int field, std::size_t recordIndex) const;

    // What the chart shows.
    ChartPeriod period() const;
    PlotQuantity quantity() const;
    day_value pickedDate() const { return m_datePicker; }
    const picker_range& range() const { return m_range; }
    const std::vector<QPointF>& plotData() const { return m_plotData; }
    const QStringList& rawData() const { return m_orgKwhData; }
    double yInterval() const { return m_yInterval; }
    double yTop() const { return m_yTop; }
    QString annotationText() const;

signals:
    // The graph took new records (a reply, a push, a period or unit change).
    void graphReloaded();

private:
    void connectControls();
    bool co2InKg() const;
    std::size_t costCurrency() const;
    std::string currencyName() const;
    float co2Ratio() const;
    float costRatio() const;
    void showPeriodData(const QStringList& values);
    void takePickedDay(day_value day);
    void refreshAfterMove(day_value day, bool rebuild_month_list);
    bool weekMode() const { return m_oldPeriod == 1; }
    void stepPickedDay(int direction);
    template <typename Compare>
    float plottedExtreme(Compare better) const;
    void didEndOptionsSheet(int returnCode);
    void placeAnnotation();
    void hoverAt(QPointF position);

    energy_outlets m_ui;
    QPointer<ChartHostingView> m_hostView;  // owned by the page
    QChart* m_graph{nullptr};
    QLineSeries* m_dataSourceLinePlot{nullptr};
    QAreaSeries* m_area{nullptr};
    QCategoryAxis* m_axisX{nullptr};
    QValueAxis* m_axisY{nullptr};
    QStringList m_xLabels;        // one per record, as the period names them
    std::size_t m_xLabelStep{0};  // every step-th of them shows; 0 until laid out
    QGraphicsRectItem* m_symbolTextAnnotation{nullptr};  // the text box, owned by the chart
    QPointF m_annotationAnchor;                          // its record's plot point
    QPointF m_annotationShift;                           // points right and up from it

    std::vector<QPointF> m_plotData;
    QStringList m_orgKwhData;
    energy_series m_series;
    double m_yInterval{0.1};
    double m_yTop{0.1};

    day_value m_datePicker{0};
    picker_range m_range;
    std::array<int, 7> m_weekArray{};
    std::uint64_t m_oldPeriod{0};
    std::uint64_t m_oldSegmentPeriod{0};
    std::int64_t m_oldEnergyUnit{0};
    std::int64_t m_oldCo2Unit{0};
    std::int64_t m_oldCostUnit{0};
    // What the options sheet showed when it opened, put back when it is cancelled.
    struct options_shown {
        QString co2_ratio;
        QString cost_ratio;
        QString cost_custom;
        energy_ratios custom;
    };
    options_shown m_optionsShown;

    energy_ratios m_defaults;
    energy_ratios m_custom;

    delegateRequest* m_delegate{nullptr};
    energy_request_queue m_requests;
};

}  // namespace valmon::halvex
