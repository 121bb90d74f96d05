#pragma once

class QPushButton;
class QWidget;

namespace valmon::halvex {

// The energy page: the chart comes here; until then the page holds its help button.
struct energy_outlets {
    QWidget* m_view_energy{nullptr};
    QPushButton* m_button_help_energy{nullptr};
};

energy_outlets build_energy_page(QWidget* parent);

}  // namespace valmon::halvex
