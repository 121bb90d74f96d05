#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace valmon::halvex {

enum class alert_style { informational, warning, critical };

// Shows an alert over the window without waiting for it: `done` gets the index of the button
// that closed it (in `buttons` order). Tests answer through their own implementation.
class alertPrompt {
public:
    virtual ~alertPrompt() = default;
    virtual void showAlert(QWidget* window, alert_style style, const QString& title,
                           const QString& message, const QStringList& buttons,
                           std::function<void(int)> done) = 0;
};

}  // namespace valmon::halvex
