/*
 * Builds the configuration page's three sheets. Each is a window-modal QDialog child of the given
 * window, laid out as a vertical column with a row of buttons at the bottom. Every control that
 * other code reads or sets is stored in the config_outlets page. Nothing here connects a signal or
 * shows a dialog, so the sheets stay hidden until shown and their buttons do nothing until wired.
 * The delegate's setters search the threshold lists built here by text, so a value missing from a
 * list leaves its combo box with no selection.
 */
#include "client/halvex/ui/config_sheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/halvex/ui/named_widget.h"

namespace valmon::halvex {

namespace {

// The power-management readers round a level to 1 or a multiple of 5 up to 90, and minutes to
// 1..10: each list holds every value they can produce.
QStringList level_items() {
    // Yields 19 items: 1, then every multiple of 5 from 5 to 90, so a level of 3 matches no item.
    QStringList items{QStringLiteral("1")};
    for (int percent = 5; percent <= 90; percent += 5) {
        items.append(QString::number(percent));
    }
    return items;
}

// Ten items, 1 through 10; the outage and runtime thresholds both take this same list.
QStringList minute_items() {
    QStringList items;
    for (int minutes = 1; minutes <= 10; ++minutes) {
        items.append(QString::number(minutes));
    }
    return items;
}

// Setup shared by every sheet: it blocks input only to its own window, so other top-level windows
// stay usable, and it is drawn slightly see-through.
QDialog* sheet(const char* name, QWidget* window, const QString& title) {
    auto* dialog = named(name, new QDialog(window));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    dialog->setWindowOpacity(0.98);
    return dialog;
}

// One trigger per grid row: the check box in column 0, the threshold in column 1 and the unit
// label in column 2. The label has no parent until the grid is installed under the dialog, which
// then owns it.
void add_trigger(QGridLayout& grid, int row, QCheckBox* box, QComboBox* threshold,
                 const QString& unit) {
    grid.addWidget(box, row, 0);
    grid.addWidget(threshold, row, 1);
    grid.addWidget(new QLabel(unit), row, 2);
}

}  // namespace

void build_shutdown_os_options_sheet(config_outlets& page, QWidget* window) {
    QDialog* dialog =
        sheet("m_panel_shutdown_os_options", window, QObject::tr("Computer Shutdown Options"));
    page.m_panel_shutdown_os_options = dialog;
    // Passing the dialog installs the layout on it, so every widget added below becomes the
    // dialog's child.
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(new QLabel(QObject::tr("Shut the computer down while on battery:")));

    page.m_checkbox_low_batt_shutdown_os = named(
        "m_checkbox_low_batt_shutdown_os", new QCheckBox(QObject::tr("When the battery is at")));
    page.m_combobox_low_batt_shutdown_os_threshold =
        named("m_combobox_low_batt_shutdown_os_threshold", new QComboBox);
    page.m_combobox_low_batt_shutdown_os_threshold->addItems(level_items());
    page.m_checkbox_power_outage_shutdown_os =
        named("m_checkbox_power_outage_shutdown_os",
              new QCheckBox(QObject::tr("When the power has been out for")));
    page.m_combobox_power_outage_shutdown_os_threshold =
        named("m_combobox_power_outage_shutdown_os_threshold", new QComboBox);
    page.m_combobox_power_outage_shutdown_os_threshold->addItems(minute_items());
    page.m_checkbox_low_runtime_shutdown_os =
        named("m_checkbox_low_runtime_shutdown_os",
              new QCheckBox(QObject::tr("When the remaining runtime is")));
    page.m_combobox_low_runtime_shutdown_os_threshold =
        named("m_combobox_low_runtime_shutdown_os_threshold", new QComboBox);
    page.m_combobox_low_runtime_shutdown_os_threshold->addItems(minute_items());

    // The grid has no parent here; adding it to the column hands it, and the trigger widgets, to
    // the dialog.
    auto* grid = new QGridLayout;
    add_trigger(*grid, 0, page.m_checkbox_low_batt_shutdown_os,
                page.m_combobox_low_batt_shutdown_os_threshold, QObject::tr("percent or less"));
    add_trigger(*grid, 1, page.m_checkbox_power_outage_shutdown_os,
                page.m_combobox_power_outage_shutdown_os_threshold, QObject::tr("minutes"));
    add_trigger(*grid, 2, page.m_checkbox_low_runtime_shutdown_os,
                page.m_combobox_low_runtime_shutdown_os_threshold, QObject::tr("minutes or less"));
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    page.m_button_help_shutdown_os_options =
        named("m_button_help_shutdown_os_options", new QPushButton(QStringLiteral("?")));
    page.m_button_save_shutdown_os_options =
        named("m_button_save_shutdown_os_options", new QPushButton(QObject::tr("Save")));
    // Save is the default button, so pressing Return in the sheet clicks it.
    page.m_button_save_shutdown_os_options->setDefault(true);
    buttons->addWidget(page.m_button_help_shutdown_os_options);
    buttons->addStretch(1);
    buttons->addWidget(page.m_button_save_shutdown_os_options);
    column->addLayout(buttons);
}

void build_script_editor_sheet(config_outlets& page, QWidget* window) {
    QDialog* dialog = sheet("m_panel_script_editor", window, QObject::tr("Shutdown Script"));
    page.m_panel_script_editor = dialog;
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(
        new QLabel(QObject::tr("Commands run before the computer shuts down on battery:")));
    page.m_scrollview_script_editor = named("m_scrollview_script_editor", new QPlainTextEdit);
    // With no wrapping, each script command stays on one line. The minimum size keeps the editor
    // usable inside a small sheet.
    page.m_scrollview_script_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    page.m_scrollview_script_editor->setMinimumSize(480, 280);
    column->addWidget(page.m_scrollview_script_editor);

    auto* buttons = new QHBoxLayout;
    page.m_button_cancel_script =
        named("m_button_cancel_script", new QPushButton(QObject::tr("Cancel")));
    page.m_button_save_script = named("m_button_save_script", new QPushButton(QObject::tr("Save")));
    page.m_button_save_script->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(page.m_button_cancel_script);
    buttons->addWidget(page.m_button_save_script);
    column->addLayout(buttons);
}

// Only a message and Cancel: this sheet has no field for entering the password itself.
void build_password_wait_sheet(config_outlets& page, QWidget* window) {
    QDialog* dialog = sheet("m_panel_password_wait", window, QObject::tr("Administrator Password"));
    page.m_panel_password_wait = dialog;
    auto* column = new QVBoxLayout(dialog);
    page.m_text_password_wait = named(
        "m_text_password_wait", new QLabel(QObject::tr("Waiting for the administrator password.")));
    column->addWidget(page.m_text_password_wait);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    page.m_button_cancel_password_wait =
        named("m_button_cancel_password_wait", new QPushButton(QObject::tr("Cancel")));
    buttons->addWidget(page.m_button_cancel_password_wait);
    column->addLayout(buttons);
}

}  // namespace valmon::halvex
