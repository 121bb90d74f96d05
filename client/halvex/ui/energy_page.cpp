#include "client/halvex/ui/energy_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace valmon::halvex {

energy_outlets build_energy_page(QWidget* parent) {
    energy_outlets page;
    page.m_view_energy = new QWidget(parent);
    page.m_view_energy->setObjectName(QStringLiteral("m_view_energy"));
    auto* column = new QVBoxLayout(page.m_view_energy);
    column->addStretch(1);
    auto* help_row = new QHBoxLayout;
    page.m_button_help_energy = new QPushButton(QStringLiteral("?"));
    page.m_button_help_energy->setObjectName(QStringLiteral("m_button_help_energy"));
    help_row->addStretch(1);
    help_row->addWidget(page.m_button_help_energy);
    column->addLayout(help_row);
    return page;
}

}  // namespace valmon::halvex
