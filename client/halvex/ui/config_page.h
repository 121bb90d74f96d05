#pragma once

#include <array>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

namespace valmon::halvex {

// The configuration page's widgets; each has the outlet's name as its objectName. The UPS and
// shutdown tabs are empty until their controls are built.
struct config_outlets {
    QWidget* m_view_config{nullptr};
    QTabWidget* m_tabview_option{nullptr};
    QWidget* m_tabview_ups{nullptr};
    QWidget* m_tabview_shutdown{nullptr};
    QWidget* m_tabview_daemon{nullptr};
    QLabel* m_text_daemon_installation_info{nullptr};
    QLabel* m_text_install_button_info{nullptr};
    QLabel* m_text_upgrade_button_info{nullptr};
    QLabel* m_text_daemon_execution_info{nullptr};
    QLabel* m_text_app_upgrade_info{nullptr};
    QLabel* m_text_execution{nullptr};
    QPushButton* m_button_daemon_installed{nullptr};
    QPushButton* m_button_daemon_upgrade{nullptr};
    QPushButton* m_button_help_config{nullptr};
};

config_outlets build_config_page(QWidget* parent);

// What the UPS and shutdown tabs' controls would show, kept by their setters until the
// controls exist; the actions that send changes read them.
struct config_control_values {
    int alarm_row{0};
    std::array<bool, 3> alarm_row_hidden{};
    bool mute_ups_after_shutdown{false};
    bool mute_ups_after_shutdown_enabled{false};
    bool mute_ups_after_shutdown_hidden{false};
    int sensitivity{-1};
    std::array<bool, 3> feature_hidden{};
    bool test_button_enabled{true};
    std::vector<int> delay_off_list;
    int delay_off{-1};  // -1: no item selected
    bool turn_off_ups{false};
    bool turn_off_ups_enabled{true};
    bool auto_turn_on_ups{false};
    bool auto_turn_on_ups_enabled{true};
    bool force_ups_reboot{false};
    bool auto_startup_os{false};
    bool hibernate_in_sleep{false};
    bool shutdown_os_options_enabled{false};
    bool low_battery_shutdown_os{false};
    bool power_outage_shutdown_os{false};
    bool low_runtime_shutdown_os{false};
    int low_battery_shutdown_os_threshold{-1};
    int power_outage_shutdown_os_threshold{-1};
    int low_runtime_shutdown_os_threshold{-1};
    bool items_enabled{false};
    unsigned upgrade_state{0};
};

}  // namespace valmon::halvex
