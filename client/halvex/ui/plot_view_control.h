#pragma once

#include <QDateTime>
#include <QStringList>
#include <cstdint>

#include "client/halvex/ui/delegate_request.h"

namespace valmon::halvex {

// The energy chart's controller as the rest of the application sees it. Until the chart itself
// is built, it keeps what it is given and asks for the day period of its picked date.
class plotViewControl {
public:
    delegateRequest* delegate() const { return m_delegate; }
    void setDelegate(delegateRequest* delegate) { m_delegate = delegate; }

    // Asks the delegate for the shown period; false without a delegate or when it cannot send.
    bool asycnRequestPeriodData();
    void initPickerDateFromDate(const QDateTime& date, const QDateTime& minDate,
                                const QDateTime& maxDate);
    bool responsePeriodData(const QStringList& values);
    void updatePlotData(const QStringList& values);

    std::uint64_t period() const { return m_period; }
    const QDateTime& pickedDate() const { return m_picked_date; }
    const QDateTime& minDate() const { return m_min_date; }
    const QDateTime& maxDate() const { return m_max_date; }
    const QStringList& periodData() const { return m_period_data; }
    const QStringList& plotUpdate() const { return m_plot_update; }

private:
    delegateRequest* m_delegate{nullptr};
    std::uint64_t m_period{0};
    QDateTime m_picked_date;
    QDateTime m_min_date;
    QDateTime m_max_date;
    QStringList m_period_data;
    QStringList m_plot_update;
};

}  // namespace valmon::halvex
