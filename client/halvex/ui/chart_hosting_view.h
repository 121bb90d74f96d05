#pragma once

#include <QChartView>
#include <functional>

namespace valmon::halvex {

// The chart's view. A mouse move counts as a press at the pointer, so that the point under it
// is selected while the user merely hovers (the hit test is the controller's).
class ChartHostingView : public QChartView {
public:
    ChartHostingView(QChart* chart, QWidget* parent);

    // Called with the pointer's position in the view on every move and press.
    void setHitHandler(std::function<void(QPointF)> handler) { m_onHit = std::move(handler); }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void(QPointF)> m_onHit;
};

}  // namespace valmon::halvex
