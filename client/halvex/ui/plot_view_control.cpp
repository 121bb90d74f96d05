#include "client/halvex/ui/plot_view_control.h"

namespace valmon::halvex {

namespace {

// Chart dates are 00:00 UTC of their day.
QDateTime utc_midnight(const QDateTime& when) {
    return QDateTime(when.toUTC().date(), QTime(0, 0), Qt::UTC);
}

}  // namespace

bool plotViewControl::asycnRequestPeriodData() {
    if (m_delegate == nullptr) {
        return false;
    }
    const QDateTime date =
        m_picked_date.isValid() ? m_picked_date : utc_midnight(QDateTime::currentDateTimeUtc());
    return m_delegate->energyAsysnRequestByPeriod(m_period, date);
}

void plotViewControl::initPickerDateFromDate(const QDateTime& date, const QDateTime& minDate,
                                             const QDateTime& maxDate) {
    m_picked_date = utc_midnight(date);
    m_min_date = utc_midnight(minDate);
    m_max_date = utc_midnight(maxDate);
}

bool plotViewControl::responsePeriodData(const QStringList& values) {
    m_period_data = values;
    return true;
}

void plotViewControl::updatePlotData(const QStringList& values) {
    m_plot_update = values;
}

}  // namespace valmon::halvex
