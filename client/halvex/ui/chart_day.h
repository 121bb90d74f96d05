#pragma once

#include <QDateTime>

#include "client/halvex/core/chart_calendar.h"

// Chart day values as the rest of the application holds dates: the instant 00:00 UTC of the day.
namespace valmon::halvex {

inline QDateTime dateOfDay(day_value day) {
    return QDateTime::fromSecsSinceEpoch(day * 86400, Qt::UTC);
}

// The day a date names, read in UTC as chart dates are.
inline day_value dayOfDate(const QDateTime& date) {
    const QDate utc = date.toUTC().date();
    return day_from_civil(utc.year(), utc.month(), utc.day());
}

}  // namespace valmon::halvex
