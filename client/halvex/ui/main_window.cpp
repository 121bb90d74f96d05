/*
 * Builds the main window's widgets in code and reports a close that was accepted.
 * build_main_window names the window, then creates the application and help menus, a fixed toolbar
 * with an exclusive group of page actions plus a separate mute action, and a stack holding the
 * three pages. It returns raw pointers to all of them in a window_outlets. Each widget is parented
 * to the window or the toolbar, so Qt owns them and the returned struct only borrows them.
 */
#include "client/halvex/ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QToolBar>

#include "client/halvex/ui/app_resources.h"
#include "client/halvex/ui/bundle_info.h"
#include "client/halvex/ui/named_widget.h"

namespace valmon::halvex {

mainWindow::mainWindow(QWidget* parent) : QMainWindow(parent) {}

void mainWindow::closeEvent(QCloseEvent* event) {
    // The base handler runs first; the signal is emitted only when the close was accepted, so an
    // ignored close emits nothing.
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        emit windowClosed();
    }
}

namespace {

// Names the action after its outlet before returning it; the action is owned by parent.
QAction* named_action(QObject* parent, const char* name, const QString& text = {}) {
    return named(name, new QAction(text, parent));
}

// Titles come at launch, from the bundle name.
void build_menus(mainWindow& window, window_outlets& ui) {
    ui.m_about_item = named_action(&window, "m_about_item");
    ui.m_hide_item = named_action(&window, "m_hide_item");
    ui.m_quit_item = named_action(&window, "m_quit_item");
    ui.m_help_item = named_action(&window, "m_help_item");
    ui.m_quit_item->setShortcut(QKeySequence::Quit);
    QMenu* app_menu = window.menuBar()->addMenu(bundle_name());
    app_menu->addAction(ui.m_about_item);
    app_menu->addSeparator();
    app_menu->addAction(ui.m_hide_item);
    app_menu->addSeparator();
    app_menu->addAction(ui.m_quit_item);
    QMenu* help_menu = window.menuBar()->addMenu(QObject::tr("Help"));
    help_menu->addAction(ui.m_help_item);
}

QAction* page_item(window_outlets& ui, const char* name, const QString& text,
                   std::string_view image) {
    // Each page item joins the exclusive group, which unchecks the others when one is checked, and
    // is added to the toolbar in call order.
    QAction* item = named_action(ui.m_tool_bar, name, text);
    item->setIcon(resource_icon(image));
    item->setCheckable(true);
    ui.m_page_items->addAction(item);
    ui.m_tool_bar->addAction(item);
    return item;
}

void build_toolbar(mainWindow& window, window_outlets& ui) {
    ui.m_tool_bar = new QToolBar(&window);
    ui.m_tool_bar->setObjectName(QStringLiteral("m_tool_bar"));
    ui.m_tool_bar->setMovable(false);
    ui.m_tool_bar->setFloatable(false);
    // Hiding the toggle action removes the entry that would let the toolbar itself be hidden.
    ui.m_tool_bar->toggleViewAction()->setVisible(false);
    ui.m_tool_bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    window.addToolBar(Qt::TopToolBarArea, ui.m_tool_bar);

    ui.m_page_items = new QActionGroup(ui.m_tool_bar);
    ui.m_page_items->setExclusive(true);
    ui.m_summary_item = page_item(ui, "m_summary_item", QObject::tr("Summary"), "summary.svg");
    ui.m_energy_item = page_item(ui, "m_energy_item", QObject::tr("Energy"), "energy.svg");
    ui.m_config_item =
        page_item(ui, "m_config_item", QObject::tr("Configuration"), "configuration.svg");
    // Mute is not checkable and not in the group, so clicking it never changes which page item is
    // checked.
    ui.m_mute_item = named_action(ui.m_tool_bar, "m_mute_item", QObject::tr("Mute"));
    ui.m_mute_item->setIcon(resource_icon("alert.svg"));
    ui.m_tool_bar->addAction(ui.m_mute_item);
}

void build_pages(mainWindow& window, window_outlets& ui) {
    ui.m_pages = new QStackedWidget(&window);
    ui.m_pages->setObjectName(QStringLiteral("m_pages"));
    // The stack's index order is summary, configuration, energy, which differs from the toolbar's
    // summary, energy, configuration; the configuration page also receives the window.
    ui.summary = build_summary_page(ui.m_pages);
    ui.config = build_config_page(ui.m_pages, &window);
    ui.energy = build_energy_page(ui.m_pages);
    ui.m_pages->addWidget(ui.summary.m_view_summary);
    ui.m_pages->addWidget(ui.config.m_view_config);
    ui.m_pages->addWidget(ui.energy.m_view_energy);
    window.setCentralWidget(ui.m_pages);
}

}  // namespace

window_outlets build_main_window(mainWindow& window) {
    window_outlets ui;
    window.setObjectName(QStringLiteral("window"));
    build_menus(window, ui);
    build_toolbar(window, ui);
    build_pages(window, ui);
    return ui;
}

}  // namespace valmon::halvex
