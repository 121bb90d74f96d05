#include "client/halvex/ui/config_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace valmon::halvex {

namespace {

template <typename Widget>
Widget* named(const char* name, Widget* widget) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QWidget* build_daemon_tab(config_outlets& page) {
    auto* tab = named("m_tabview_daemon", new QWidget);
    auto* grid = new QGridLayout(tab);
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
    grid->setRowStretch(5, 1);
    return tab;
}

}  // namespace

config_outlets build_config_page(QWidget* parent) {
    config_outlets page;
    page.m_view_config = named("m_view_config", new QWidget(parent));
    auto* column = new QVBoxLayout(page.m_view_config);

    page.m_tabview_option = named("m_tabview_option", new QTabWidget);
    page.m_tabview_ups = named("m_tabview_ups", new QWidget);
    page.m_tabview_shutdown = named("m_tabview_shutdown", new QWidget);
    page.m_tabview_option->addTab(page.m_tabview_ups, QObject::tr("UPS"));
    page.m_tabview_option->addTab(page.m_tabview_shutdown, QObject::tr("Shutdown"));
    page.m_tabview_option->addTab(build_daemon_tab(page), QObject::tr("Daemon"));
    page.m_tabview_daemon = page.m_tabview_option->widget(2);
    column->addWidget(page.m_tabview_option);

    auto* help_row = new QHBoxLayout;
    page.m_button_help_config = named("m_button_help_config", new QPushButton(QStringLiteral("?")));
    help_row->addStretch(1);
    help_row->addWidget(page.m_button_help_config);
    column->addLayout(help_row);
    return page;
}

}  // namespace valmon::halvex
