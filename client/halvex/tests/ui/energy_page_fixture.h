#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "client/halvex/ui/delegate_request.h"
#include "client/halvex/ui/plot_view_control.h"

// The energy page's widgets and its chart controller in a window of their own, with a delegate
// that records the chart's requests: what the chart's tests without a daemon build on.
namespace valmon::halvex::test {

class recordingDelegate : public delegateRequest {
public:
    bool energyAsysnRequestByPeriod(std::uint64_t period, const QDateTime& date) override {
        requests.append({period, date});
        return true;
    }
    QList<QPair<std::uint64_t, QDateTime>> requests;
};

class energyPageFixture {
protected:
    // A new page and controller, which restore what the preferences hold.
    void build();
    void destroy();
    template <typename Widget>
    Widget* find(const char* outlet) {
        return m_host->findChild<Widget*>(QString::fromLatin1(outlet));
    }
    // A popup item chosen as the user does.
    void choose(const char* popup, int index);
    // The daemon's reply to a request for the period shown, made now.
    void answer(const QStringList& values);
    qsizetype records() const { return static_cast<qsizetype>(m_chart->numberOfRecordsForPlot()); }

    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<plotViewControl> m_chart;
    recordingDelegate m_delegate;
};

}  // namespace valmon::halvex::test
