#pragma once

#include <array>

#include "client/halvex/core/summary_rows.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace valmon::halvex {

// The summary page's widgets; each has the outlet's name as its objectName.
struct summary_outlets {
    QWidget* m_view_summary{nullptr};
    QLabel* m_text_daemon_state{nullptr};
    QLabel* m_text_daemon_state2{nullptr};
    QLabel* m_text_model_name{nullptr};
    QLabel* m_text_power_condition{nullptr};
    QLabel* m_text_battery_capacity{nullptr};
    QLabel* m_text_runtime{nullptr};
    QLabel* m_text_summary_battery_replacement{nullptr};
    QLabel* m_text_battery_replacement{nullptr};
    QLabel* m_text_load{nullptr};
    QLabel* m_text_rating_power{nullptr};
    QLabel* m_text_last_batt_cause_event{nullptr};
    QLabel* m_text_last_batt_cause_date{nullptr};
    QLabel* m_text_last_batt_cause_during{nullptr};
    QGroupBox* m_box_property_text_group{nullptr};
    QGroupBox* m_box_status_text_group{nullptr};
    QGroupBox* m_box_batt_mode_text_group{nullptr};
    QGroupBox* m_box_monitor_text_group{nullptr};
    QPushButton* m_button_help_status{nullptr};
    // The caption beside each row's value, by summary_row: hidden with the value.
    std::array<QLabel*, kSummaryRows> m_row_captions{};
};

// The value label of a row.
QLabel* row_value(const summary_outlets& page, summary_row row);

summary_outlets build_summary_page(QWidget* parent);

}  // namespace valmon::halvex
