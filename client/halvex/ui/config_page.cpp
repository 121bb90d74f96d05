/*
 * Builds the configuration page's widget tree and returns a config_outlets holding a pointer to
 * each widget it made. Every widget gets its outlet's name as objectName through named(). Each tab
 * builder writes into the same struct, passed by reference, and returns its tab. The tabs are then
 * put in a tab widget under a row with the lock and help buttons. Widgets are made without parents
 * and are taken over by the layouts and tabs they join, so the whole tree belongs to m_view_config
 * and thus to parent. All editing controls start disabled. The three sheets are built last, as
 * dialogs of window, into the same struct.
 */
#include "client/halvex/ui/config_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/halvex/ui/app_resources.h"
#include "client/halvex/ui/config_sheets.h"
#include "client/halvex/ui/named_widget.h"

namespace valmon::halvex {

namespace {

// A hidden row keeps its place, so the rows below it do not move.
template <typename Widget>
Widget* keeps_place(Widget* widget) {
    // The widget's current size policy is kept, and only the retain-when-hidden flag is added.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
    return widget;
}

QGroupBox* build_alarm_group(config_outlets& page) {
    auto* group = new QGroupBox(QObject::tr("UPS alarm"));
    auto* column = new QVBoxLayout(group);
    // A plain container holds the three radio buttons, so they can be enabled or disabled together
    // through it.
    page.m_radiobox_alarm = named("m_radiobox_alarm", new QWidget);
    auto* rows = new QVBoxLayout(page.m_radiobox_alarm);
    // Zero margins line the radio buttons up with the mute check box below them.
    rows->setContentsMargins(0, 0, 0, 0);
    // QButtonGroup is not a widget. Parenting it to the container ties its lifetime to the rows it
    // groups.
    page.m_radiobox_alarm_group = new QButtonGroup(page.m_radiobox_alarm);
    const std::array<const char*, 3> names{"m_radiobox_alarm_off", "m_radiobox_alarm_on",
                                           "m_radiobox_alarm_on_sometime"};
    const std::array<QString, 3> texts{QObject::tr("Off"), QObject::tr("On"),
                                       QObject::tr("On only while the computer is running")};
    for (int row = 0; row < 3; ++row) {
        auto* button = keeps_place(named(names[row], new QRadioButton(texts[row])));
        page.m_radiobox_alarm_rows[row] = button;
        // Each button's id equals its row, 0 off, 1 on, 2 on while the computer runs. ctrlAlarm
        // reads it back through checkedId().
        page.m_radiobox_alarm_group->addButton(button, row);
        rows->addWidget(button);
    }
    column->addWidget(page.m_radiobox_alarm);
    page.m_checkbox_mute_ups_after_shutdown = keeps_place(
        named("m_checkbox_mute_ups_after_shutdown",
              new QCheckBox(QObject::tr("Mute the alarm after the computer shuts down"))));
    column->addWidget(page.m_checkbox_mute_ups_after_shutdown);
    return group;
}

QWidget* build_ups_tab(config_outlets& page) {
    auto* tab = named("m_tabview_ups", new QWidget);
    auto* column = new QVBoxLayout(tab);
    column->addWidget(build_alarm_group(page));

    auto* grid = new QGridLayout;
    page.m_text_sensitivity =
        named("m_text_sensitivity", new QLabel(QObject::tr("Voltage sensitivity:")));
    page.m_combobox_sensitivity = named("m_combobox_sensitivity", new QComboBox);
    // The item order must match ctrlSensitivity's value list, where index 0 is "low", 1 "medium"
    // and 2 "high".
    page.m_combobox_sensitivity->addItems(
        {QObject::tr("Low"), QObject::tr("Medium"), QObject::tr("High")});
    page.m_text_config_battery_replacement =
        named("m_text_config_battery_replacement", new QLabel(QObject::tr("Battery replacement:")));
    page.m_combobox_battery_replacement = named("m_combobox_battery_replacement", new QComboBox);
    grid->addWidget(page.m_text_sensitivity, 0, 0);
    grid->addWidget(page.m_combobox_sensitivity, 0, 1);
    grid->addWidget(page.m_text_config_battery_replacement, 1, 0);
    grid->addWidget(page.m_combobox_battery_replacement, 1, 1);
    // The empty third column takes the spare width, so the labels and combos stay at the left.
    grid->setColumnStretch(2, 1);
    column->addLayout(grid);

    auto* test_row = new QHBoxLayout;
    page.m_button_test =
        named("m_button_test", new QPushButton(QObject::tr("Test the battery now")));
    test_row->addWidget(page.m_button_test);
    test_row->addStretch(1);
    column->addLayout(test_row);
    column->addStretch(1);
    return tab;
}

QWidget* build_shutdown_tab(config_outlets& page) {
    auto* tab = named("m_tabview_shutdown", new QWidget);
    auto* column = new QVBoxLayout(tab);

    auto* ups_group = new QGroupBox(QObject::tr("When the computer shuts down"));
    auto* ups_grid = new QGridLayout(ups_group);
    page.m_checkbox_turn_off_ups = named(
        "m_checkbox_turn_off_ups", new QCheckBox(QObject::tr("Turn the UPS off after a delay of")));
    // The items' text is read by ctrlDelayOffUPS as whole minutes.
    page.m_combobox_delay_off_ups = named("m_combobox_delay_off_ups", new QComboBox);
    page.m_checkbox_auto_turn_on_ups =
        named("m_checkbox_auto_turn_on_ups",
              new QCheckBox(QObject::tr("Turn the UPS on again when the power comes back")));
    page.m_checkbox_auto_startup_os =
        named("m_checkbox_auto_startup_os",
              new QCheckBox(QObject::tr("Start the computer again after a power failure")));
    page.m_checkbox_force_ups_reboot = named(
        "m_checkbox_force_ups_reboot",
        new QCheckBox(QObject::tr("Restart the UPS even when the power came back meanwhile")));
    page.m_checkbox_change_sleep_to_hibernate =
        named("m_checkbox_change_sleep_to_hibernate",
              new QCheckBox(QObject::tr("Hibernate instead of sleeping while on battery")));
    ups_grid->addWidget(page.m_checkbox_turn_off_ups, 0, 0);
    ups_grid->addWidget(page.m_combobox_delay_off_ups, 0, 1);
    ups_grid->addWidget(new QLabel(QObject::tr("minutes")), 0, 2);
    // The long check boxes span all four columns, so their text does not widen column 0 and push
    // the delay combo to the right.
    ups_grid->addWidget(page.m_checkbox_auto_turn_on_ups, 1, 0, 1, 4);
    ups_grid->addWidget(page.m_checkbox_auto_startup_os, 2, 0, 1, 4);
    ups_grid->addWidget(page.m_checkbox_force_ups_reboot, 3, 0, 1, 4);
    ups_grid->addWidget(page.m_checkbox_change_sleep_to_hibernate, 4, 0, 1, 4);
    // Column 3 takes the spare width, which keeps the check box, the delay combo and "minutes"
    // close together.
    ups_grid->setColumnStretch(3, 1);
    column->addWidget(ups_group);

    page.m_box_shutdown_os_group =
        named("m_box_shutdown_os_group", new QGroupBox(QObject::tr("Computer shutdown")));
    auto* os_row = new QHBoxLayout(page.m_box_shutdown_os_group);
    page.m_button_shutdown_os_options =
        named("m_button_shutdown_os_options", new QPushButton(QObject::tr("Options...")));
    page.m_button_external_cmd =
        named("m_button_external_cmd", new QPushButton(QObject::tr("Shutdown Script...")));
    os_row->addWidget(page.m_button_shutdown_os_options);
    os_row->addWidget(page.m_button_external_cmd);
    os_row->addStretch(1);
    column->addWidget(page.m_box_shutdown_os_group);
    column->addStretch(1);
    return tab;
}

QWidget* build_daemon_tab(config_outlets& page) {
    auto* tab = named("m_tabview_daemon", new QWidget);
    auto* grid = new QGridLayout(tab);
    // The daemon tab's information labels and install button are created without text.
    page.m_text_daemon_installation_info = named("m_text_daemon_installation_info", new QLabel);
    page.m_button_daemon_installed = named("m_button_daemon_installed", new QPushButton);
    page.m_text_install_button_info = named("m_text_install_button_info", new QLabel);
    page.m_button_daemon_upgrade =
        named("m_button_daemon_upgrade", new QPushButton(QObject::tr("Upgrade")));
    page.m_text_upgrade_button_info = named("m_text_upgrade_button_info", new QLabel);
    page.m_text_app_upgrade_info = named("m_text_app_upgrade_info", new QLabel);
    page.m_text_execution =
        named("m_text_execution", new QLabel(QObject::tr("Daemon execution state:")));
    page.m_text_daemon_execution_info = named("m_text_daemon_execution_info", new QLabel);

    grid->addWidget(page.m_text_daemon_installation_info, 0, 0, 1, 2);
    grid->addWidget(page.m_button_daemon_installed, 1, 0);
    grid->addWidget(page.m_text_install_button_info, 1, 1);
    grid->addWidget(page.m_button_daemon_upgrade, 2, 0);
    grid->addWidget(page.m_text_upgrade_button_info, 2, 1);
    grid->addWidget(page.m_text_app_upgrade_info, 3, 0, 1, 2);
    grid->addWidget(page.m_text_execution, 4, 0);
    grid->addWidget(page.m_text_daemon_execution_info, 4, 1);
    grid->setColumnStretch(1, 1);
    // The empty row 5 takes the spare height, which keeps the rows at the top of the tab.
    grid->setRowStretch(5, 1);
    return tab;
}

}  // namespace

config_outlets build_config_page(QWidget* parent, QWidget* window) {
    config_outlets page;
    page.m_view_config = named("m_view_config", new QWidget(parent));
    auto* column = new QVBoxLayout(page.m_view_config);

    page.m_tabview_option = named("m_tabview_option", new QTabWidget);
    page.m_tabview_option->addTab(build_ups_tab(page), QObject::tr("UPS"));
    page.m_tabview_option->addTab(build_shutdown_tab(page), QObject::tr("Shutdown"));
    page.m_tabview_option->addTab(build_daemon_tab(page), QObject::tr("Daemon"));
    // The tabs are taken back by index, so these indices must follow the order of the addTab calls
    // above.
    page.m_tabview_ups = page.m_tabview_option->widget(0);
    page.m_tabview_shutdown = page.m_tabview_option->widget(1);
    page.m_tabview_daemon = page.m_tabview_option->widget(2);
    column->addWidget(page.m_tabview_option);

    auto* help_row = new QHBoxLayout;
    page.m_auth_view =
        named("m_auth_view", new QPushButton(QObject::tr("Click the lock to make changes.")));
    // resource_icon returns an empty icon when the file is missing. The button then shows only its
    // text.
    page.m_auth_view->setIcon(resource_icon("lock.svg"));
    page.m_auth_view->setFlat(true);
    page.m_button_help_config = named("m_button_help_config", new QPushButton(QStringLiteral("?")));
    help_row->addWidget(page.m_auth_view);
    help_row->addStretch(1);
    help_row->addWidget(page.m_button_help_config);
    column->addLayout(help_row);

    // Locked at start: nothing changes until an administrator opens the lock.
    for (QWidget* control : std::initializer_list<QWidget*>{
             page.m_radiobox_alarm, page.m_checkbox_mute_ups_after_shutdown,
             page.m_combobox_sensitivity, page.m_combobox_battery_replacement, page.m_button_test,
             page.m_checkbox_turn_off_ups, page.m_combobox_delay_off_ups,
             page.m_checkbox_auto_turn_on_ups, page.m_checkbox_auto_startup_os,
             page.m_checkbox_force_ups_reboot, page.m_checkbox_change_sleep_to_hibernate,
             page.m_button_shutdown_os_options, page.m_button_external_cmd}) {
        // Disabling m_radiobox_alarm disables its three radio buttons with it. The lock, the help
        // button and the daemon tab's buttons stay enabled, so the page can still be unlocked.
        control->setEnabled(false);
    }
    // The sheets are built after the page's widgets and fill the same struct, so the returned
    // value carries both.
    build_shutdown_os_options_sheet(page, window);
    build_script_editor_sheet(page, window);
    build_password_wait_sheet(page, window);
    return page;
}

}  // namespace valmon::halvex
