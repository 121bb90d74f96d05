#pragma once

#include "client/halvex/ui/alert_prompt.h"

namespace valmon::halvex {

// The real alert: a window-modal message box opened with open(), so no event loop nests.
class messageBoxPrompt : public alertPrompt {
public:
    void showAlert(QWidget* window, alert_style style, const QString& title, const QString& message,
                   const QStringList& buttons, std::function<void(int)> done) override;
};

}  // namespace valmon::halvex
