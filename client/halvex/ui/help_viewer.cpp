/*
 * Shows the installed help index in a text browser window, scrolled to a fragment when an anchor
 * is given, or a plain notice when the index file is absent; every request then brings that window
 * forward.
 */
#include "client/halvex/ui/help_viewer.h"

#include <QFileInfo>
#include <QUrl>

#include "client/halvex/ui/app_resources.h"
#include "client/halvex/ui/bundle_info.h"

namespace valmon::halvex {

helpViewer::helpViewer(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("m_help_viewer"));
    setWindowTitle(bundle_name() + QStringLiteral(" Help"));
    setOpenExternalLinks(true);
    resize(640, 480);
}

void helpViewer::showAnchor(std::string_view anchor) {
    const QString index = help_index_path();
    // The file is looked up on every call, so the result follows what is installed at that moment.
    if (QFileInfo::exists(index)) {
        QUrl url = QUrl::fromLocalFile(index);
        if (!anchor.empty()) {
            url.setFragment(QString::fromUtf8(anchor.data(), qsizetype(anchor.size())));
        }
        setSource(url);
    } else {
        setPlainText(tr("The help pages are not installed."));
    }
    // Showing, raising and activating happen in both branches, so a window already open behind
    // others comes forward.
    show();
    raise();
    activateWindow();
}

}  // namespace valmon::halvex
