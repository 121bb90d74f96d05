#pragma once

#include <QString>

class QPlainTextEdit;

namespace valmon::halvex {

// The editor knows one kind of line end: each line of a script shown keeps the end it came with
// ("\r\n", "\r", "\n" or another separator), and a line the user adds ends with "\n". So a script
// comes back byte for byte where the user did not edit it.
void show_script(QPlainTextEdit& editor, const QString& script);
QString script_text(const QPlainTextEdit& editor);

}  // namespace valmon::halvex
