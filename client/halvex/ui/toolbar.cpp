// The toolbar: page switching and the items' states.
#include <QAction>
#include <QLayout>
#include <QStackedWidget>
#include <QToolBar>

#include "client/halvex/ui/app_resources.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

// The image file an item shows, kept on the item.
constexpr const char* kItemImageProperty = "itemImage";

// Only the shown page counts for the window's size: the others are ignored by the stack's
// size hint.
void show_page(QStackedWidget& pages, QWidget* page) {
    for (int index = 0; index < pages.count(); ++index) {
        QWidget* candidate = pages.widget(index);
        const auto policy = candidate == page ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        candidate->setSizePolicy(policy, policy);
    }
    pages.setCurrentWidget(page);
}

}  // namespace

void halvexAppDelegate::onSummary() {
    showFixedPage(m_ui.summary.m_view_summary);
}

void halvexAppDelegate::onConfig() {
    showFixedPage(m_ui.config.m_view_config);
    restoreEnergySaverPerference();
    restoreEnergySaverPerferenceForUUID();
}

void halvexAppDelegate::showFixedPage(QWidget* page) {
    // The energy page comes back at the size it is left with.
    if (m_ui.m_pages->currentWidget() == m_ui.energy.m_view_energy) {
        m_windowCurrentRect = m_window->geometry();
    }
    show_page(*m_ui.m_pages, page);
    enableWindowResizing(false);
}

void halvexAppDelegate::onEnergy() {
    show_page(*m_ui.m_pages, m_ui.energy.m_view_energy);
    enableWindowResizing(true);
    // Resizing keeps the window's top-left corner where it is.
    m_window->resize(m_windowCurrentRect.size());
}

void halvexAppDelegate::enableWindowResizing(bool enable) {
    QLayout* layout = m_window->layout();
    if (enable) {
        layout->setSizeConstraint(QLayout::SetDefaultConstraint);
        m_window->setMinimumSize(0, 0);
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // The page's own size, following its boxes as they show and hide.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    layout->activate();
}

void halvexAppDelegate::selectToolbarItem(QAction* item) {
    item->setChecked(true);
}

bool halvexAppDelegate::isItemExist(const QAction* item) const {
    return item->isVisible() && m_ui.m_tool_bar->actions().contains(item);
}

int halvexAppDelegate::getItemIndex(const QAction* item) const {
    if (!item->isVisible()) {
        return -1;
    }
    int index = 0;
    for (const QAction* shown : m_ui.m_tool_bar->actions()) {
        if (shown == item) {
            return index;
        }
        if (shown->isVisible()) {
            ++index;
        }
    }
    return -1;
}

void halvexAppDelegate::setItemImage(QAction* item, std::string_view image) {
    const QString name = QString::fromUtf8(image.data(), qsizetype(image.size()));
    if (item->property(kItemImageProperty) == name) {
        return;
    }
    // Items change their image with every power event: each picture is read and parsed once.
    auto found = m_item_images.find(image);
    if (found == m_item_images.end()) {
        found = m_item_images.emplace(std::string{image}, resource_icon(image)).first;
    }
    item->setProperty(kItemImageProperty, name);
    item->setIcon(found->second);
}

void halvexAppDelegate::setToolbarItem(QAction* item, int state) {
    switch (state) {
        case 0:
            item->setVisible(false);
            item->setEnabled(false);
            break;
        case 1:
            item->setVisible(true);
            item->setEnabled(true);
            break;
        case 2:
            item->setEnabled(false);
            break;
        case 3:
            item->setEnabled(true);
            break;
        default:
            break;
    }
}

void halvexAppDelegate::setMuteItemState(int state) {
    setItemImage(m_ui.m_mute_item, state == 2 ? "mute.svg" : "alert.svg");
    setToolbarItem(m_ui.m_mute_item, state);
}

void halvexAppDelegate::ctrlMute() {
    if (!isCommunicationReady()) {
        return;
    }
    // The user socket takes this one setting request without the lock.
    m_pipeipc.write(std::string_view{"SETUP\nalarm=mute\n\n"});
    setMuteItemState(2);
    m_click_mute = true;
}

}  // namespace valmon::halvex
