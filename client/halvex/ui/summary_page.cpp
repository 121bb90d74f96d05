/*
 * Builds the summary page's widgets and returns a summary_outlets holding pointers to the ones
 * that are later filled, shown or hidden. build_summary_page stacks a daemon-state row, four group
 * boxes, a stretch and a help button in one column. Each build_*_box helper creates its labels,
 * stores them in the outlets and places them in the box's grid or column. add_value_row also
 * records each row's caption in m_row_captions, keyed by summary_row, so that a caption can be
 * hidden together with the value that row_value finds. Layouts reparent the widgets to the page,
 * which owns them from then on.
 */
#include "client/halvex/ui/summary_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/halvex/ui/named_widget.h"

namespace valmon::halvex {

namespace {

// Every named value label on the page comes from here, so all of them show plain text; the
// optional text is the initial content, such as "Unknown" in the event and UPS boxes.
QLabel* named_label(const char* name, const QString& text = {}) {
    auto* label = named(name, new QLabel(text));
    // Values include the UPS's own strings: shown as they are, never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QGroupBox* named_box(const char* name, const QString& title) {
    return named(name, new QGroupBox(title));
}

// A caption and its value on one row of a box's grid.
void add_row(QGridLayout* grid, QLabel* caption, QLabel* value) {
    // Each call appends below the rows already in the grid, so the order of the calls is the order
    // on screen.
    const int row = grid->rowCount();
    grid->addWidget(caption, row, 0, Qt::AlignRight);
    grid->addWidget(value, row, 1);
}

// A row of UPS values, whose caption is kept to hide it with the value.
void add_value_row(summary_outlets& page, QGridLayout* grid, summary_row row,
                   const QString& caption) {
    // Captions get no object name; they are reachable only through m_row_captions. The row's value
    // label must already exist, because row_value is read here and a null value would be added to
    // the grid; each box helper therefore creates its labels before its add_value_row calls.
    auto* label = new QLabel(caption);
    page.m_row_captions[static_cast<std::size_t>(row)] = label;
    add_row(grid, label, row_value(page, row));
}

QGroupBox* build_status_box(summary_outlets& page) {
    QGroupBox* box = named_box("m_box_status_text_group", QObject::tr("Status"));
    auto* grid = new QGridLayout(box);
    page.m_text_power_condition = named_label("m_text_power_condition");
    page.m_text_battery_capacity = named_label("m_text_battery_capacity");
    page.m_text_runtime = named_label("m_text_runtime");
    page.m_text_load = named_label("m_text_load");
    add_value_row(page, grid, summary_row::power_condition, QObject::tr("Power Condition:"));
    add_value_row(page, grid, summary_row::battery, QObject::tr("Battery Capacity:"));
    add_value_row(page, grid, summary_row::runtime, QObject::tr("Remaining Runtime:"));
    add_value_row(page, grid, summary_row::load, QObject::tr("Load:"));
    // Column 1 takes all extra width, so the right-aligned captions in column 0 stay at their own
    // width.
    grid->setColumnStretch(1, 1);
    return box;
}

QGroupBox* build_batt_mode_box(summary_outlets& page) {
    QGroupBox* box = named_box("m_box_batt_mode_text_group", QObject::tr("Last Power Event"));
    // Its three labels are stacked without captions, so none of them goes into m_row_captions and
    // they are hidden one by one.
    auto* column = new QVBoxLayout(box);
    page.m_text_last_batt_cause_event = named_label("m_text_last_batt_cause_event", "Unknown");
    page.m_text_last_batt_cause_date = named_label("m_text_last_batt_cause_date", "Unknown");
    page.m_text_last_batt_cause_during = named_label("m_text_last_batt_cause_during", "Unknown");
    column->addWidget(page.m_text_last_batt_cause_event);
    column->addWidget(page.m_text_last_batt_cause_date);
    column->addWidget(page.m_text_last_batt_cause_during);
    return box;
}

QGroupBox* build_property_box(summary_outlets& page) {
    QGroupBox* box = named_box("m_box_property_text_group", QObject::tr("UPS"));
    auto* grid = new QGridLayout(box);
    page.m_text_model_name = named_label("m_text_model_name", "Unknown");
    page.m_text_rating_power = named_label("m_text_rating_power", "Unknown");
    page.m_text_summary_battery_replacement =
        named_label("m_text_summary_battery_replacement", QObject::tr("Battery Replacement:"));
    page.m_text_battery_replacement = named_label("m_text_battery_replacement");
    add_value_row(page, grid, summary_row::model, QObject::tr("Model:"));
    add_value_row(page, grid, summary_row::rating, QObject::tr("Rating Power:"));
    // Battery replacement uses a named caption outlet instead of add_value_row; it is not a
    // summary_row, so showReportedRows leaves it alone.
    add_row(grid, page.m_text_summary_battery_replacement, page.m_text_battery_replacement);
    grid->setColumnStretch(1, 1);
    return box;
}

QGroupBox* build_monitor_box(summary_outlets& page) {
    QGroupBox* box = named_box("m_box_monitor_text_group", QObject::tr("Monitor"));
    auto* grid = new QGridLayout(box);
    page.m_text_daemon_state2 = named_label("m_text_daemon_state2");
    // This caption is unnamed and not kept; the whole box is hidden as one.
    add_row(grid, new QLabel(QObject::tr("Daemon:")), page.m_text_daemon_state2);
    grid->setColumnStretch(1, 1);
    return box;
}

}  // namespace

// Maps each summary_row to its value label; add_value_row uses it while building and
// showReportedRows uses it afterwards. A value outside the listed cases yields nullptr.
QLabel* row_value(const summary_outlets& page, summary_row row) {
    switch (row) {
        case summary_row::model:
            return page.m_text_model_name;
        case summary_row::rating:
            return page.m_text_rating_power;
        case summary_row::power_condition:
            return page.m_text_power_condition;
        case summary_row::battery:
            return page.m_text_battery_capacity;
        case summary_row::runtime:
            return page.m_text_runtime;
        case summary_row::load:
            return page.m_text_load;
    }
    // Reached only by a value outside the enumerators.
    return nullptr;
}

summary_outlets build_summary_page(QWidget* parent) {
    summary_outlets page;
    page.m_view_summary = new QWidget(parent);
    page.m_view_summary->setObjectName(QStringLiteral("m_view_summary"));
    auto* column = new QVBoxLayout(page.m_view_summary);

    auto* state_row = new QHBoxLayout;
    page.m_text_daemon_state = named_label("m_text_daemon_state");
    state_row->addWidget(new QLabel(QObject::tr("Daemon:")));
    // Stretch factor 1 lets the state text take the row's spare width beside its fixed caption.
    state_row->addWidget(page.m_text_daemon_state, 1);
    column->addLayout(state_row);

    // Shown or hidden as the daemon answers; the layout closes the gaps.
    page.m_box_status_text_group = build_status_box(page);
    page.m_box_batt_mode_text_group = build_batt_mode_box(page);
    page.m_box_property_text_group = build_property_box(page);
    page.m_box_monitor_text_group = build_monitor_box(page);
    column->addWidget(page.m_box_status_text_group);
    column->addWidget(page.m_box_batt_mode_text_group);
    column->addWidget(page.m_box_property_text_group);
    column->addWidget(page.m_box_monitor_text_group);
    // The trailing stretch keeps the boxes at the top when the column has spare height.
    column->addStretch(1);

    auto* help_row = new QHBoxLayout;
    page.m_button_help_status = new QPushButton(QStringLiteral("?"));
    page.m_button_help_status->setObjectName(QStringLiteral("m_button_help_status"));
    // The stretch ahead of the button pushes it to the right edge.
    help_row->addStretch(1);
    help_row->addWidget(page.m_button_help_status);
    column->addLayout(help_row);
    return page;
}

}  // namespace valmon::halvex
