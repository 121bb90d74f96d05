// The graph on Qt Charts: the line with its gradient area, the axes, the data source, the
// hosting view and the hover annotation. The only translation unit that draws the chart.
#include <QAreaSeries>
#include <QBrush>
#include <QCategoryAxis>
#include <QChart>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGuiApplication>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

#include "client/halvex/core/chart_annotation.h"
#include "client/halvex/core/chart_axes.h"
#include "client/halvex/ui/chart_hosting_view.h"
#include "client/halvex/ui/plot_view_control.h"

namespace valmon::halvex {

namespace {

constexpr double kHitMargin = 50.0;

QColor rgba(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}

QFont fixed_font(int point_size, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

// Top to bottom ("angle -90"): the start colour under the line fading to white.
QLinearGradient area_gradient(const QColor& start) {
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, 1));
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, rgba(1, 1, 1, 0.8));
    return gradient;
}

QPen grid_pen(double width) {
    QPen pen(rgba(0.2, 0.2, 0.2, 0.75));
    pen.setWidthF(width);
    return pen;
}

struct quantity_colours {
    QColor line;
    QColor gradient_start;
};

quantity_colours colours_for(PlotQuantity quantity) {
    switch (quantity) {
        case PlotQuantity::co2:
            return {rgba(0.6, 0.4, 0.2), rgba(0.6, 0.4, 0.2)};
        case PlotQuantity::cost:
            return {rgba(1, 0, 0), rgba(1, 0, 0)};
        case PlotQuantity::energy:
        default:
            return {rgba(0, 0, 1), rgba(0.03, 0.03, 0.7)};
    }
}

}  // namespace

ChartHostingView::ChartHostingView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setObjectName(QStringLiteral("m_hostView"));
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing);
}

void ChartHostingView::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    // Hovering counts only while the application is the active one.
    if (m_onHit && QGuiApplication::applicationState() == Qt::ApplicationActive) {
        m_onHit(event->position());
    }
}

void ChartHostingView::mousePressEvent(QMouseEvent* event) {
    QChartView::mousePressEvent(event);
    if (m_onHit) {
        m_onHit(event->position());
    }
}

void ChartHostingView::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    // The plot area moved: a shown annotation follows its point.
    if (m_onHit) {
        m_onHit(QPointF(-1, -1));
    }
}

plotViewControl::~plotViewControl() {
    // The page may outlive the controller: its view must not call back into it.
    if (m_hostView) {
        m_hostView->setHitHandler({});
    }
}

void plotViewControl::initGraph() {
    gererateEmptyPlotData();
    if (m_graph == nullptr) {
        m_graph = new QChart;
        m_hostView = new ChartHostingView(m_graph, m_ui.m_view_energy);
        m_ui.m_box_chart->addWidget(m_hostView);
    }
    m_graph->legend()->hide();
    // Room above for the annotation of the highest point; the axes take their own below and left.
    m_graph->setMargins(QMargins(4, 20, 10, 4));
    m_graph->setBackgroundRoundness(0);

    m_axisX = new QCategoryAxis;
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setGridLinePen(grid_pen(0.45));
    m_axisX->setMinorGridLinePen(grid_pen(0.35));
    m_axisX->setTitleFont(fixed_font(14, true));
    m_axisX->setLabelsFont(fixed_font(12, false));
    // A month's 31 day numbers are narrower than they look to the axis: show them whole.
    m_axisX->setTruncateLabels(false);
    m_axisY = new QValueAxis;
    m_axisY->setTickType(QValueAxis::TicksDynamic);
    m_axisY->setTickAnchor(0);
    m_axisY->setMinorTickCount(3);
    m_axisY->setGridLinePen(grid_pen(0.45));
    m_axisY->setMinorGridLinePen(grid_pen(0.35));
    m_axisY->setLabelFormat(QStringLiteral("%.1f"));
    m_axisY->setTitleFont(fixed_font(14, true));
    m_axisY->setLabelsFont(fixed_font(10, false));
    m_graph->addAxis(m_axisX, Qt::AlignBottom);
    m_graph->addAxis(m_axisY, Qt::AlignLeft);

    m_dataSourceLinePlot = new QLineSeries(m_graph);
    m_area = new QAreaSeries(m_dataSourceLinePlot);
    QPen line(rgba(0, 0, 1));
    line.setWidthF(1.5);
    m_area->setPen(line);
    m_area->setBrush(area_gradient(rgba(0, 0, 1)));
    m_area->setOpacity(1.0);
    m_graph->addSeries(m_area);
    m_area->attachAxis(m_axisX);
    m_area->attachAxis(m_axisY);

    m_hostView->setHitHandler([this](QPointF position) { hoverAt(position); });
    connect(m_graph, &QChart::plotAreaChanged, this, &plotViewControl::showXLabels);
    generateAxes();
    reloadGraph();
}

void plotViewControl::generateAxes() {
    if (m_axisX == nullptr) {
        return;
    }
    const ChartPeriod shown = period();
    const std::size_t count = m_plotData.size();
    m_axisX->setTitleText(QString::fromStdString(x_title(shown)));
    m_xLabels.clear();
    for (const std::string& label : x_labels(shown, count, m_weekArray)) {
        m_xLabels.append(QString::fromStdString(label));
    }
    m_xLabelStep = 0;
    showXLabels();
    m_axisX->setRange(0, count > 1 ? static_cast<double>(count - 1) : 1.0);

    SymbolUnit level = m_series.kwh_level;
    if (quantity() == PlotQuantity::co2) {
        level = m_series.co2_level;
    } else if (quantity() == PlotQuantity::cost) {
        level = m_series.cost_level;
    }
    const std::string title = y_title(quantity(), co2InKg(), level, currencyName());
    if (!title.empty()) {
        m_axisY->setTitleText(QString::fromStdString(title));
    }
    const y_axis_scale scale = y_scale(getMaxDataValue());
    m_yInterval = scale.interval;
    m_yTop = scale.top;
    m_axisY->setTickInterval(scale.interval);
    m_axisY->setRange(0, scale.top);
}

// Every record keeps its tick and grid line; where the labels would run together at this
// width ("910111213"), only every step-th shows.
void plotViewControl::showXLabels() {
    const QFontMetricsF metrics(m_axisX->labelsFont());
    std::vector<double> widths;
    widths.reserve(static_cast<std::size_t>(m_xLabels.size()));
    for (const QString& label : m_xLabels) {
        widths.push_back(metrics.horizontalAdvance(label));
    }
    // Half a space between neighbours still reads as two numbers.
    const std::size_t step = x_label_step(widths, m_graph->plotArea().width(),
                                          metrics.horizontalAdvance(QChar(' ')) / 2);
    if (step == m_xLabelStep) {
        return;
    }
    m_xLabelStep = step;
    for (const QString& label : m_axisX->categoriesLabels()) {
        m_axisX->remove(label);
    }
    for (qsizetype i = 0; i < m_xLabels.size(); ++i) {
        // Category labels must differ: a hidden one is i zero-width spaces, which draw nothing.
        const bool shown = static_cast<std::size_t>(i) % step == 0;
        m_axisX->append(shown ? m_xLabels[i] : QString(i, QChar(0x200B)), static_cast<double>(i));
    }
    // Each label sits on its record: the first category ends at 0, so it starts before.
    m_axisX->setStartValue(-1);
}

void plotViewControl::changeGraphPlotDataColor() {
    if (m_area == nullptr) {
        return;
    }
    const quantity_colours colours = colours_for(quantity());
    QPen line = m_area->pen();
    line.setColor(colours.line);
    m_area->setPen(line);
    m_area->setBrush(area_gradient(colours.gradient_start));
}

double plotViewControl::numberForPlot(int field, std::size_t recordIndex) const {
    if (recordIndex >= m_plotData.size()) {
        return 0;
    }
    if (field == 0) {
        return m_plotData[recordIndex].x();
    }
    // A period without energy draws its line below the Y range, so no line shows.
    if (field == 1 && getMaxDataValue() == 0.0f) {
        return -1.0;
    }
    return m_plotData[recordIndex].y();
}

void plotViewControl::reloadGraph() {
    if (m_dataSourceLinePlot == nullptr) {
        return;
    }
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(numberOfRecordsForPlot()));
    for (std::size_t i = 0; i < numberOfRecordsForPlot(); ++i) {
        points.append(QPointF(numberForPlot(0, i), numberForPlot(1, i)));
    }
    m_dataSourceLinePlot->replace(points);
    placeAnnotation();
    emit graphReloaded();
}

void plotViewControl::hoverAt(QPointF position) {
    if (position.x() < 0) {
        placeAnnotation();
        return;
    }
    const QPointF scene = m_hostView->mapToScene(position.toPoint());
    const QPointF in_chart = m_graph->mapFromScene(scene);
    std::optional<std::size_t> nearest;
    double best = kHitMargin;
    for (std::size_t i = 0; i < numberOfRecordsForPlot(); ++i) {
        const QPointF point =
            m_graph->mapToPosition(QPointF(numberForPlot(0, i), numberForPlot(1, i)), m_area);
        const double distance = std::hypot(point.x() - in_chart.x(), point.y() - in_chart.y());
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    // Empty chart space selects nothing: what is shown stays.
    if (nearest) {
        scatterPlot(*nearest);
    }
}

void plotViewControl::clearAnnotation() {
    if (m_symbolTextAnnotation == nullptr) {
        return;
    }
    delete m_symbolTextAnnotation;  // a graphics item of the chart: removing it is deleting it
    m_symbolTextAnnotation = nullptr;
}

void plotViewControl::scatterPlot(std::size_t recordIndex) {
    clearAnnotation();
    if (recordIndex >= m_plotData.size() || recordIndex >= m_series.kwh.size()) {
        return;
    }
    const QPointF record = m_plotData[recordIndex];
    annotation_units units{m_series.kwh_level, m_series.co2_level, m_series.cost_level, co2InKg(),
                           currencyName()};
    const std::string text =
        annotation_text(period(),
                        {recordIndex, m_series.kwh[recordIndex], m_series.co2[recordIndex],
                         m_series.cost[recordIndex]},
                        units, m_weekArray);

    auto* box = new QGraphicsRectItem(m_graph);
    box->setPen(QPen(rgba(0.2, 0.2, 0.2, 0.75)));
    box->setBrush(rgba(1, 1, 1, 0.85));
    box->setZValue(10);
    auto* label = new QGraphicsSimpleTextItem(QString::fromStdString(text), box);
    label->setFont(fixed_font(12, true));
    label->setBrush(rgba(0, 0, 0));
    constexpr double kInset = 4;
    label->setPos(kInset, kInset);
    box->setRect(label->boundingRect().adjusted(0, 0, 2 * kInset, 2 * kInset));
    m_symbolTextAnnotation = box;

    const displacement shift = annotation_displacement(
        recordIndex, m_plotData.size(), static_cast<float>(record.y()), m_yInterval, m_yTop);
    m_annotationAnchor = record;
    m_annotationShift = QPointF(shift.right, shift.up);
    placeAnnotation();
}

void plotViewControl::placeAnnotation() {
    if (m_symbolTextAnnotation == nullptr) {
        return;
    }
    const QPointF anchor = m_graph->mapToPosition(m_annotationAnchor, m_area);
    // Plot space counts up, the scene down.
    const QPointF centre = anchor + QPointF(m_annotationShift.x(), -m_annotationShift.y());
    m_symbolTextAnnotation->setPos(centre - m_symbolTextAnnotation->rect().center());
}

QString plotViewControl::annotationText() const {
    if (m_symbolTextAnnotation == nullptr) {
        return {};
    }
    const auto children = m_symbolTextAnnotation->childItems();
    const auto* label = children.isEmpty()
                            ? nullptr
                            : qgraphicsitem_cast<const QGraphicsSimpleTextItem*>(children.front());
    return label != nullptr ? label->text() : QString{};
}

}  // namespace valmon::halvex
