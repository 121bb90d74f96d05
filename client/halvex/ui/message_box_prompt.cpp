/*
 * Shows an alert as a window-modal message box whose buttons come from a list of titles, and
 * reports the clicked button's position in that list through an optional callback. The box deletes
 * itself when closed.
 */
#include "client/halvex/ui/message_box_prompt.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace valmon::halvex {

namespace {

// The switch covers the three styles; the trailing return handles any other value the enum may
// hold.
QMessageBox::Icon icon_for(alert_style style) {
    switch (style) {
        case alert_style::informational:
            return QMessageBox::Information;
        case alert_style::warning:
            return QMessageBox::Warning;
        case alert_style::critical:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void messageBoxPrompt::showAlert(QWidget* window, alert_style style, const QString& title,
                                 const QString& message, const QStringList& buttons,
                                 std::function<void(int)> done) {
    // Parent-owned, deleted on close.
    auto* box = new QMessageBox(icon_for(style), title, message, QMessageBox::NoButton, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QList<QAbstractButton*> added;
    for (const QString& text : buttons) {
        // The first title becomes the accepting, default button and every later one rejects: for
        // {"OK", "Cancel"}, OK is index 0 and Cancel is index 1.
        const auto role = added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        added.append(box->addButton(text, role));
    }
    if (!added.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton*>(added.front()));
    }
    // The lambda holds its own copy of the button list, and the box is the connection's context,
    // so the connection ends when the box is deleted.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [added, done = std::move(done)](QAbstractButton* clicked) {
                         if (done) {
                             // indexOf gives -1 for a button not in the list.
                             done(static_cast<int>(added.indexOf(clicked)));
                         }
                     });
    box->open();
}

}  // namespace valmon::halvex
