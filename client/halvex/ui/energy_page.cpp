/*
 * Builds the energy page's widgets under the given parent. It lays out a top row for period, unit
 * and options, an empty chart layout that takes the spare height, a date row for stepping through
 * periods, and a window-modal options sheet. Each control that other code needs is stored in the
 * returned energy_outlets, which holds pointers only; the widgets belong to the Qt parent tree
 * rooted at the view. The view is made first because the date row takes its style for the arrow
 * icons and the options sheet uses it as parent.
 */
#include "client/halvex/ui/energy_page.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>

#include "client/halvex/ui/named_widget.h"

namespace valmon::halvex {

namespace {

// A combo box that resizes to its longest item. The year, month and week-day popups start empty
// and grow with whatever items they are given.
QComboBox* popup(const char* name, const QStringList& items = {}) {
    auto* box = named(name, new QComboBox);
    box->addItems(items);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// A "?" button kept narrow, at most 32 pixels wide.
QPushButton* help_button(const char* name) {
    auto* button = named(name, new QPushButton(QStringLiteral("?")));
    button->setMaximumWidth(32);
    return button;
}

QHBoxLayout* build_top_row(energy_outlets& page) {
    auto* row = new QHBoxLayout;
    page.m_segment_period = named("m_segment_period", new QTabBar);
    // Tab indices 0 to 3 run day, week, month, year, in the same order as the period numbers of
    // delegateRequest.
    for (const char* title : {"Day", "Week", "Month", "Year"}) {
        page.m_segment_period->addTab(QObject::tr(title));
    }
    // Tabs keep their natural width instead of filling the bar, and no base line is drawn under
    // them.
    page.m_segment_period->setExpanding(false);
    page.m_segment_period->setDrawBase(false);
    // Index 0 is energy, 1 is CO2 and 2 is cost.
    page.m_popup_energy_unit = popup(
        "m_popup_energy_unit", {QObject::tr("Energy"), QObject::tr("CO2"), QObject::tr("Cost")});
    page.m_button_options = named("m_button_options", new QPushButton(QObject::tr("Options...")));
    row->addWidget(page.m_segment_period);
    row->addStretch(1);
    row->addWidget(page.m_popup_energy_unit);
    row->addWidget(page.m_button_options);
    return row;
}

// Previous, the three popups and next stay centred whichever popups the period hides.
QHBoxLayout* build_date_row(energy_outlets& page, const QStyle& style) {
    auto* row = new QHBoxLayout;
    page.m_button_prev = named("m_button_prev", new QPushButton);
    page.m_button_prev->setIcon(style.standardIcon(QStyle::SP_ArrowLeft));
    page.m_button_next = named("m_button_next", new QPushButton);
    page.m_button_next->setIcon(style.standardIcon(QStyle::SP_ArrowRight));
    page.m_button_this_period =
        named("m_button_this_period", new QPushButton(QObject::tr("Today")));
    page.m_popup_year = popup("m_popup_year");
    page.m_popup_month = popup("m_popup_month");
    page.m_popup_week_day = popup("m_popup_week_day");
    page.m_button_help_energy = help_button("m_button_help_energy");
    row->addWidget(page.m_button_this_period);
    row->addStretch(1);
    // The casts give the list the single element type QWidget*, since it mixes buttons and combo
    // boxes.
    for (QWidget* widget :
         {static_cast<QWidget*>(page.m_button_prev), static_cast<QWidget*>(page.m_popup_year),
          static_cast<QWidget*>(page.m_popup_month), static_cast<QWidget*>(page.m_popup_week_day),
          static_cast<QWidget*>(page.m_button_next)}) {
        row->addWidget(widget);
    }
    row->addStretch(1);
    row->addWidget(page.m_button_help_energy);
    return row;
}

void build_options_sheet(energy_outlets& page) {
    // Parented to the view, so the sheet is modal to the energy window and is deleted along with
    // the view.
    page.m_panel = named("m_panel", new QDialog(page.m_view_energy));
    page.m_panel->setWindowModality(Qt::WindowModal);
    page.m_panel->setWindowOpacity(0.98);
    page.m_panel->setWindowTitle(QObject::tr("Energy Options"));
    auto* form = new QFormLayout;
    page.m_popup_co2_unit = popup("m_popup_co2_unit", {QStringLiteral("lb"), QStringLiteral("kg")});
    // Six units, with Other last at index 5. The narrow free-text field placed beside the popup is
    // at most 60 pixels wide.
    page.m_popup_cost_unit = popup(
        "m_popup_cost_unit", {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP"),
                              QStringLiteral("JPY"), QStringLiteral("RUB"), QObject::tr("Other")});
    page.m_input_co2_ratio = named("m_input_co2_ratio", new QLineEdit);
    page.m_input_cost_ratio = named("m_input_cost_ratio", new QLineEdit);
    page.m_input_cost_custom = named("m_input_cost_custom", new QLineEdit);
    page.m_input_cost_custom->setMaximumWidth(60);
    page.m_text_co2_unit = named("m_text_co2_unit", new QLabel);
    page.m_text_cost_unit = named("m_text_cost_unit", new QLabel);

    auto* co2_row = new QHBoxLayout;
    co2_row->addWidget(page.m_popup_co2_unit);
    co2_row->addWidget(page.m_input_co2_ratio);
    co2_row->addWidget(page.m_text_co2_unit);
    auto* cost_row = new QHBoxLayout;
    cost_row->addWidget(page.m_popup_cost_unit);
    cost_row->addWidget(page.m_input_cost_custom);
    cost_row->addWidget(page.m_input_cost_ratio);
    cost_row->addWidget(page.m_text_cost_unit);
    form->addRow(QObject::tr("CO2:"), co2_row);
    form->addRow(QObject::tr("Cost:"), cost_row);

    page.m_button_help_options = help_button("m_button_help_options");
    page.m_button_cancel_options =
        named("m_button_cancel_options", new QPushButton(QObject::tr("Cancel")));
    page.m_button_save_options =
        named("m_button_save_options", new QPushButton(QObject::tr("Save")));
    // Save is the default button, so pressing Return in the sheet clicks it.
    page.m_button_save_options->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(page.m_button_help_options);
    buttons->addStretch(1);
    buttons->addWidget(page.m_button_cancel_options);
    buttons->addWidget(page.m_button_save_options);

    auto* column = new QVBoxLayout(page.m_panel);
    column->addLayout(form);
    column->addLayout(buttons);
}

}  // namespace

energy_outlets build_energy_page(QWidget* parent) {
    energy_outlets page;
    page.m_view_energy = named("m_view_energy", new QWidget(parent));
    auto* column = new QVBoxLayout(page.m_view_energy);
    column->addLayout(build_top_row(page));
    // Left empty here; its stretch factor of 1 gives it all the height that the two rows do not
    // use.
    page.m_box_chart = new QVBoxLayout;
    column->addLayout(page.m_box_chart, 1);
    column->addLayout(build_date_row(page, *page.m_view_energy->style()));
    build_options_sheet(page);
    return page;
}

}  // namespace valmon::halvex
