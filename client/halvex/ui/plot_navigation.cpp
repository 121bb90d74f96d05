// The chart's period and date navigation, and the date popups' lists.
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>

#include "client/halvex/core/picker_lists.h"
#include "client/halvex/ui/plot_view_control.h"

namespace valmon::halvex {

namespace {

// The previous and next tooltip texts for one period.
struct period_tips {
    const char* previous;
    const char* next;
};

// Indexed by the period segment as day, week, month, year; onSegmentPeriod returns early above 3,
// so only indices 0 to 3 are read.
constexpr period_tips kTips[] = {{"Previous Day", "Next Day"},
                                 {"Previous Week", "Next Week"},
                                 {"Previous Month", "Next Month"},
                                 {"Previous Year", "Next Year"}};

// Signals are blocked while the list is rebuilt, so clearing and refilling never fires the popup's
// change handlers; titles keep the given order.
void fill(QComboBox* popup, const std::vector<std::string>& titles) {
    const QSignalBlocker quiet(popup);
    popup->clear();
    for (const std::string& title : titles) {
        popup->addItem(QString::fromStdString(title));
    }
}

// A title missing from the list is appended before it is selected, so the popup can show a date
// outside its current list; blocked signals keep the selection from counting as a user choice.
void show_title(QComboBox* popup, const std::string& title) {
    const QSignalBlocker quiet(popup);
    const QString text = QString::fromStdString(title);
    if (popup->findText(text) < 0) {
        popup->addItem(text);
    }
    popup->setCurrentIndex(popup->findText(text));
}

// Two days match when year and month agree, whatever the day.
bool same_month(day_value a, day_value b) {
    const civil_date da = civil_from_day(a);
    const civil_date db = civil_from_day(b);
    return da.year == db.year && da.month == db.month;
}

}  // namespace

// set_range gives the range and the picked date; when it clamped, the plot data, axes and graph
// are rebuilt before the popup lists are refilled.
void plotViewControl::initPickerDateFromDate(day_value date, day_value minDate, day_value maxDate) {
    const range_setting setting = set_range(date, minDate, maxDate);
    m_range = setting.range;
    m_datePicker = setting.picked;
    if (setting.clamped) {
        gererateEmptyPlotData();
        generateAxes();
        reloadGraph();
    }
    setPickerRange();
    // Picking today goes through setThisPeriod, which trims the month and day lists to the range's
    // end.
    if (m_datePicker == m_range.today) {
        setThisPeriod();
    } else {
        setDateList(m_datePicker);
    }
}

void plotViewControl::onSegmentPeriod() {
    clearAnnotation();
    // The index comes straight from the segment control: a -1 for no selection becomes a huge
    // size_t, fails the check against 3 and changes nothing.
    const auto index = static_cast<std::size_t>(m_ui.m_segment_period->currentIndex());
    if (index > 3) {
        return;
    }
    // Day (0) and week (1) use the week/day popup, so its list is rebuilt for the new mode; month
    // (2) hides it, and year (3) also hides the month popup.
    if (index <= 1) {
        m_oldPeriod = index;
        setWeekDayRange(m_datePicker);
        setDateList(m_datePicker);
    }
    m_ui.m_popup_week_day->setVisible(index <= 1);
    m_ui.m_popup_month->setVisible(index <= 2);
    m_ui.m_button_prev->setToolTip(QString::fromLatin1(kTips[index].previous));
    m_ui.m_button_next->setToolTip(QString::fromLatin1(kTips[index].next));
    // The row's layout keeps the visible group centred: no offsets to apply.
    m_oldSegmentPeriod = index;
    reloadData();
}

void plotViewControl::ctrlPopupYear() {
    clearAnnotation();
    // choose_year reads the year from the popup text; when it gives no date, nothing is refreshed
    // beyond the cleared annotation.
    const auto moved =
        choose_year(m_datePicker, m_ui.m_popup_year->currentText().toInt(), weekMode(), m_range);
    if (!moved) {
        return;
    }
    m_datePicker = *moved;
    // After a year change the month list is rebuilt first, then the week/day list for the new
    // date, then the shown titles.
    setMonthRange();
    setWeekDayRange(m_datePicker);
    setDateList(m_datePicker);
    reloadData();
}

void plotViewControl::ctrlPopupMonth() {
    clearAnnotation();
    const int month = month_index(m_ui.m_popup_month->currentText().toStdString(), true) + 1;
    const auto moved = choose_month(m_datePicker, month, weekMode(), m_range);
    if (!moved) {
        return;
    }
    m_datePicker = *moved;
    setWeekDayRange(m_datePicker);
    setDateList(m_datePicker);
    reloadData();
}

void plotViewControl::ctrlPopupWeekDay() {
    clearAnnotation();
    const QString title = m_ui.m_popup_week_day->currentText();
    // In week mode the title's first character is dropped before the number is read; otherwise the
    // whole title is the number. toInt gives 0 for text it cannot read.
    const int number = weekMode() ? title.mid(1).toInt() : title.toInt();
    const auto moved = choose_week_day(m_datePicker, number, weekMode());
    if (!moved) {
        return;
    }
    m_datePicker = *moved;
    // Unlike the year and month pickers, this path rebuilds no popup list.
    reloadData();
}

void plotViewControl::ctrlThisPeriod() {
    clearAnnotation();
    setThisPeriod();
    reloadData();
}

void plotViewControl::ctrlPreviousDate() {
    stepPickedDay(-1);
}

void plotViewControl::ctrlNextDate() {
    stepPickedDay(1);
}

// direction is -1 or +1 from the two buttons; when step_period gives no date, nothing more
// happens, though the annotation has already been cleared.
void plotViewControl::stepPickedDay(int direction) {
    clearAnnotation();
    const auto moved = step_period(m_datePicker, period(), direction, m_range);
    if (!moved) {
        return;
    }
    m_datePicker = *moved;
    // At the range's own month the lists end where the range does.
    const day_value edge = direction < 0 ? m_range.first : m_range.today;
    if (same_month(m_datePicker, edge)) {
        direction < 0 ? setPickerMinRange() : setPickerMaxRange();
    } else {
        setMonthRange();
        setWeekDayRange(m_datePicker);
    }
    setDateList(m_datePicker);
    reloadData();
}

void plotViewControl::setYearRange() {
    fill(m_ui.m_popup_year, year_titles(m_range));
}

void plotViewControl::setMonthRange() {
    fill(m_ui.m_popup_month, month_titles(m_datePicker, m_range));
}

void plotViewControl::setWeekDayRange(day_value date) {
    fill(m_ui.m_popup_week_day, week_day_titles(date, m_range, weekMode()));
    // In the range's first or last month setPickerRange refills all three lists, and its week/day
    // list is built for m_datePicker, not for date.
    if (same_month(date, m_range.today) || same_month(date, m_range.first)) {
        setPickerRange();
    }
}

void plotViewControl::setPickerMaxRange() {
    // A range of a single day leaves the lists as they are.
    if (m_range.first == m_range.today) {
        return;
    }
    fill(m_ui.m_popup_month, month_titles(m_range.today, m_range));
    fill(m_ui.m_popup_week_day, week_day_titles(m_range.today, m_range, weekMode()));
}

void plotViewControl::setPickerMinRange() {
    if (m_range.first == m_range.today) {
        return;
    }
    fill(m_ui.m_popup_month, month_titles(m_range.first, m_range));
    fill(m_ui.m_popup_week_day, week_day_titles(m_range.first, m_range, weekMode()));
}

// Rebuilds all three lists around m_datePicker.
void plotViewControl::setPickerRange() {
    setYearRange();
    setMonthRange();
    fill(m_ui.m_popup_week_day, week_day_titles(m_datePicker, m_range, weekMode()));
}

void plotViewControl::setThisPeriod() {
    // The lists are trimmed to today only when the range spans more than one day; the picked date
    // then becomes today either way.
    if (m_range.first != m_range.today) {
        setPickerMaxRange();
    }
    m_datePicker = m_range.today;
    setDateList(m_range.today);
}

void plotViewControl::setDateList(day_value date) {
    // Only selects titles; the list contents stay as the range setters left them, though
    // show_title may append a missing title.
    const picker_titles titles = shown_titles(date, weekMode());
    show_title(m_ui.m_popup_year, titles.year);
    show_title(m_ui.m_popup_month, titles.month);
    show_title(m_ui.m_popup_week_day, titles.week_day);
}

}  // namespace valmon::halvex
