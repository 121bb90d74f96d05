#pragma once

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace valmon::halvex {

// The configuration page's widgets and its two sheets; each has the outlet's name as its
// objectName. The UPS tab holds what the UPS itself does (alarm, sensitivity, self-test), the
// shutdown tab what happens when the computer shuts down (alone mode hides it), the daemon tab the
// installation.
struct config_outlets {
    QWidget* m_view_config{nullptr};
    QTabWidget* m_tabview_option{nullptr};
    QWidget* m_tabview_ups{nullptr};
    QWidget* m_tabview_shutdown{nullptr};
    QWidget* m_tabview_daemon{nullptr};

    // UPS tab. The alarm's rows: 0 off, 1 on, 2 on while the computer runs.
    QWidget* m_radiobox_alarm{nullptr};
    QButtonGroup* m_radiobox_alarm_group{nullptr};
    std::array<QRadioButton*, 3> m_radiobox_alarm_rows{};
    QCheckBox* m_checkbox_mute_ups_after_shutdown{nullptr};
    QLabel* m_text_sensitivity{nullptr};
    QComboBox* m_combobox_sensitivity{nullptr};
    QLabel* m_text_config_battery_replacement{nullptr};
    QComboBox* m_combobox_battery_replacement{nullptr};
    QPushButton* m_button_test{nullptr};

    // Shutdown tab.
    QCheckBox* m_checkbox_turn_off_ups{nullptr};
    QComboBox* m_combobox_delay_off_ups{nullptr};
    QCheckBox* m_checkbox_auto_turn_on_ups{nullptr};
    QCheckBox* m_checkbox_auto_startup_os{nullptr};
    QCheckBox* m_checkbox_force_ups_reboot{nullptr};
    QCheckBox* m_checkbox_change_sleep_to_hibernate{nullptr};
    QGroupBox* m_box_shutdown_os_group{nullptr};
    QPushButton* m_button_shutdown_os_options{nullptr};
    QPushButton* m_button_external_cmd{nullptr};

    // Daemon tab.
    QLabel* m_text_daemon_installation_info{nullptr};
    QLabel* m_text_install_button_info{nullptr};
    QLabel* m_text_upgrade_button_info{nullptr};
    QLabel* m_text_daemon_execution_info{nullptr};
    QLabel* m_text_app_upgrade_info{nullptr};
    QLabel* m_text_execution{nullptr};
    QPushButton* m_button_daemon_installed{nullptr};
    QPushButton* m_button_daemon_upgrade{nullptr};
    QPushButton* m_button_help_config{nullptr};
    // The administrator lock.
    QPushButton* m_auth_view{nullptr};

    // The computer-shutdown options sheet.
    QDialog* m_panel_shutdown_os_options{nullptr};
    QCheckBox* m_checkbox_low_batt_shutdown_os{nullptr};
    QCheckBox* m_checkbox_power_outage_shutdown_os{nullptr};
    QCheckBox* m_checkbox_low_runtime_shutdown_os{nullptr};
    QComboBox* m_combobox_low_batt_shutdown_os_threshold{nullptr};
    QComboBox* m_combobox_power_outage_shutdown_os_threshold{nullptr};
    QComboBox* m_combobox_low_runtime_shutdown_os_threshold{nullptr};
    QPushButton* m_button_save_shutdown_os_options{nullptr};
    QPushButton* m_button_help_shutdown_os_options{nullptr};

    // The shutdown-script editor sheet.
    QDialog* m_panel_script_editor{nullptr};
    QPlainTextEdit* m_scrollview_script_editor{nullptr};
    QPushButton* m_button_save_script{nullptr};
    QPushButton* m_button_cancel_script{nullptr};

    // Shown while the administrator password is asked for, with the way to give up.
    QDialog* m_panel_password_wait{nullptr};
    QLabel* m_text_password_wait{nullptr};
    QPushButton* m_button_cancel_password_wait{nullptr};
};

// The page, and its sheets as window-modal dialogs of `window`.
config_outlets build_config_page(QWidget* parent, QWidget* window);

}  // namespace valmon::halvex
