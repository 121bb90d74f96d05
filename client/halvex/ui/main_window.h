#pragma once

#include <QMainWindow>

#include "client/halvex/ui/config_page.h"
#include "client/halvex/ui/energy_page.h"
#include "client/halvex/ui/summary_page.h"

class QAction;
class QActionGroup;
class QStackedWidget;
class QToolBar;

namespace valmon::halvex {

// The application's one window. Closing it is reported, so that the application can quit.
class mainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit mainWindow(QWidget* parent = nullptr);

signals:
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The menu, the toolbar and the three pages. Toolbar actions keep their positions (summary,
// energy, configuration, mute); a hidden action leaves no gap.
struct window_outlets {
    QAction* m_about_item{nullptr};
    QAction* m_hide_item{nullptr};
    QAction* m_quit_item{nullptr};
    QAction* m_help_item{nullptr};
    QToolBar* m_tool_bar{nullptr};
    QActionGroup* m_page_items{nullptr};  // the page items, one of them selected
    QAction* m_summary_item{nullptr};
    QAction* m_energy_item{nullptr};
    QAction* m_config_item{nullptr};
    QAction* m_mute_item{nullptr};
    QStackedWidget* m_pages{nullptr};
    summary_outlets summary;
    config_outlets config;
    energy_outlets energy;
};

window_outlets build_main_window(mainWindow& window);

}  // namespace valmon::halvex
