#pragma once

#include <QTextBrowser>
#include <string_view>

namespace valmon::halvex {

// The help book's window: the shipped help pages, opened at an anchor.
class helpViewer : public QTextBrowser {
    Q_OBJECT

public:
    explicit helpViewer(QWidget* parent = nullptr);

    // An empty anchor opens the book's front page at its top.
    void showAnchor(std::string_view anchor);
};

}  // namespace valmon::halvex
