#include "client/halvex/ui/script_lines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <array>

namespace valmon::halvex {

namespace {

// What the text document takes as the end of a line, by the state its line keeps; "\n" first,
// for lines without a state of their own.
const std::array<QString, 6>& line_ends() {
    static const std::array<QString, 6> ends{
        QStringLiteral("\n"),   QStringLiteral("\r\n"), QStringLiteral("\r"),
        QString(QChar(0x2029)),                          // paragraph separator
        QString(QChar(0xFDD0)), QString(QChar(0xFDD1)),  // frame marks
    };
    return ends;
}

// The end that starts at `at`, longest first; none when no line ends there.
int line_end_at(const QString& text, qsizetype at) {
    const auto& ends = line_ends();
    if (QStringView{text}.mid(at).startsWith(ends[1])) {
        return 1;
    }
    for (int kind = 0; kind < int(ends.size()); ++kind) {
        if (kind != 1 && text.at(at) == ends[std::size_t(kind)].front()) {
            return kind;
        }
    }
    return -1;
}

}  // namespace

void show_script(QPlainTextEdit& editor, const QString& script) {
    QString lines;
    lines.reserve(script.size());
    QList<int> kinds;
    for (qsizetype at = 0; at < script.size();) {
        const int kind = line_end_at(script, at);
        if (kind < 0) {
            lines.append(script.at(at++));
            continue;
        }
        lines.append(QLatin1Char('\n'));
        kinds.append(kind);
        at += line_ends()[std::size_t(kind)].size();
    }
    editor.setPlainText(lines);
    QTextBlock block = editor.document()->firstBlock();
    for (const int kind : kinds) {
        block.setUserState(kind);
        block = block.next();
    }
}

QString script_text(const QPlainTextEdit& editor) {
    const auto& ends = line_ends();
    QString text;
    for (QTextBlock block = editor.document()->firstBlock(); block.isValid();
         block = block.next()) {
        text += block.text();
        if (block.next().isValid()) {
            const int kind = block.userState();
            text += kind > 0 && kind < int(ends.size()) ? ends[std::size_t(kind)] : ends[0];
        }
    }
    return text;
}

}  // namespace valmon::halvex
