#pragma once

#include <QSize>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QVBoxLayout;
class QWidget;

namespace valmon::halvex {

// The energy page and its options sheet, as the chart's controller finds them: the period
// segments, the date popups and buttons, the quantity popup, the box the chart is hosted in and
// the sheet's controls.
struct energy_outlets {
    QWidget* m_view_energy{nullptr};
    QPushButton* m_button_help_energy{nullptr};

    QTabBar* m_segment_period{nullptr};
    QComboBox* m_popup_energy_unit{nullptr};
    QPushButton* m_button_options{nullptr};
    QComboBox* m_popup_year{nullptr};
    QComboBox* m_popup_month{nullptr};
    QComboBox* m_popup_week_day{nullptr};
    QPushButton* m_button_prev{nullptr};
    QPushButton* m_button_this_period{nullptr};
    QPushButton* m_button_next{nullptr};
    QVBoxLayout* m_box_chart{nullptr};  // the chart's hosting view goes here

    QDialog* m_panel{nullptr};
    QComboBox* m_popup_co2_unit{nullptr};
    QComboBox* m_popup_cost_unit{nullptr};
    QLineEdit* m_input_co2_ratio{nullptr};
    QLineEdit* m_input_cost_ratio{nullptr};
    QLineEdit* m_input_cost_custom{nullptr};
    QLabel* m_text_co2_unit{nullptr};
    QLabel* m_text_cost_unit{nullptr};
    QPushButton* m_button_save_options{nullptr};
    QPushButton* m_button_cancel_options{nullptr};
    QPushButton* m_button_help_options{nullptr};
};

energy_outlets build_energy_page(QWidget* parent);

// The window's size when the energy page first opens, before the user gave it one: wide enough
// for the day chart's 24 hour labels side by side.
inline constexpr QSize kEnergyPageFirstSize{900, 620};

}  // namespace valmon::halvex
