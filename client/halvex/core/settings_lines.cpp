#include "client/halvex/core/settings_lines.h"

#include <QByteArrayView>
#include <QList>
#include <algorithm>
#include <vector>

namespace valmon::halvex {

namespace {

// A line as QSettings reads it: from its first byte (blanks and whole-line ';' comments before
// it skipped) to its end, at a line break or a ';' outside quotes, or at the end of the file.
struct iniLine {
    qsizetype start{0};
    qsizetype end{0};
    qsizetype equals{-1};  // the first '=' outside quotes
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_break(char c) {
    return c == '\n' || c == '\r';
}

// QSettings skips a UTF-8 byte order mark at the top.
qsizetype text_start(QByteArrayView data) {
    return data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

// The line at or after `pos`, which moves past it; nothing once only blanks and comments remain.
std::optional<iniLine> next_line(QByteArrayView data, qsizetype& pos) {
    const qsizetype size = data.size();
    iniLine line;
    line.start = pos;
    while (line.start < size && is_blank(data[line.start])) {
        ++line.start;
    }
    bool quoted = false;
    qsizetype i = line.start;
    while (i < size) {
        const char c = data[i++];
        if (c == '=') {
            if (!quoted && line.equals < 0) {
                line.equals = i - 1;
            }
        } else if (is_break(c)) {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            // The escaped byte belongs to the line, a line break too ("\r\n" and "\n\r" as one).
            if (i < size) {
                const char escaped = data[i++];
                if (i < size && is_break(escaped) && is_break(data[i]) && data[i] != escaped) {
                    ++i;
                }
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == line.start + 1) {
                while (i < size && !is_break(data[i])) {
                    ++i;
                }
                while (i < size && is_blank(data[i])) {
                    ++i;
                }
                line.start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.end = i;
    return line.end > line.start ? std::optional<iniLine>(line) : std::nullopt;
}

bool is_general_header(QByteArrayView line) {
    const qsizetype close = line.indexOf(']');
    const QByteArrayView name = (close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).trimmed();
    return name.size() == 7 && qstrnicmp(name.data(), "general", 7) == 0;
}

// A key as QSettings reads it: UTF-8, '\' for '/', "%XX" and "%UXXXX" for any character.
QString unescaped_key(QByteArrayView raw) {
    const QString text = QString::fromUtf8(raw);
    QString key;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c == u'%' && i + 1 < text.size()) {
            const bool wide = text[i + 1] == u'U';
            const qsizetype digits = wide ? 4 : 2;
            const qsizetype first = wide ? i + 2 : i + 1;
            bool ok = false;
            const ushort code = first + digits <= text.size()
                                    ? QStringView(text).sliced(first, digits).toUShort(&ok, 16)
                                    : ushort{0};
            if (ok) {
                key += QChar(code);
                i = first + digits;
                continue;
            }
        }
        key += c;
        ++i;
    }
    return key;
}

// Which of `keys` the raw key is, if any. Without escapes the bytes say it: a file of many keys
// is scanned at every read.
std::optional<QString> key_among(QByteArrayView raw, const QStringList& keys,
                                 const QList<QByteArray>& encoded) {
    if (!raw.contains('%') && !raw.contains('\\')) {
        for (qsizetype at = 0; at < encoded.size(); ++at) {
            if (raw == QByteArrayView(encoded[at])) {
                return keys[at];
            }
        }
        return std::nullopt;
    }
    const QString key = unescaped_key(raw);
    return keys.contains(key) ? std::optional(key) : std::nullopt;
}

// Where the general section's lines of `keys` are, and where a missing key goes.
struct generalLines {
    QMap<QString, QList<iniLine>> held;  // each key's lines in file order
    qsizetype last_entry_end{-1};
    qsizetype first_header_end{-1};
};

generalLines scan(QByteArrayView data, const QStringList& keys) {
    generalLines found;
    QList<QByteArray> encoded;
    for (const QString& key : keys) {
        encoded.append(key.toUtf8());
    }
    bool general = true;
    qsizetype pos = text_start(data);
    while (const std::optional<iniLine> line = next_line(data, pos)) {
        const QByteArrayView text = data.sliced(line->start, line->end - line->start);
        if (text.startsWith('[')) {
            general = is_general_header(text);
            if (general && found.first_header_end < 0) {
                found.first_header_end = line->end;
            }
            continue;
        }
        if (!general || line->equals < 0) {
            continue;
        }
        found.last_entry_end = line->end;
        const std::optional<QString> key = key_among(
            data.sliced(line->start, line->equals - line->start).trimmed(), keys, encoded);
        if (key) {
            found.held[*key].append(*line);
        }
    }
    return found;
}

// Past the line break that ends the physical line `from` is on; nothing when the file ends first.
std::optional<qsizetype> after_line_break(QByteArrayView data, qsizetype from) {
    qsizetype i = from;
    while (i < data.size() && !is_break(data[i])) {
        ++i;
    }
    if (i == data.size()) {
        return std::nullopt;
    }
    return data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n' ? i + 2 : i + 1;
}

// A line break as the file writes them.
QByteArray line_break_of(QByteArrayView data) {
    const qsizetype first = data.indexOf('\n');
    return first > 0 && data[first - 1] == '\r' ? QByteArrayView("\r\n").toByteArray()
                                                : QByteArrayView("\n").toByteArray();
}

struct edit {
    qsizetype from{0};
    qsizetype to{0};
    QByteArray text;
};

// A line taken out: with its indent and line break when nothing else is on its physical line.
edit removal(QByteArrayView data, const iniLine& line) {
    qsizetype from = line.start;
    while (from > 0 && (data[from - 1] == ' ' || data[from - 1] == '\t')) {
        --from;
    }
    const bool own_physical_line = from == text_start(data) || is_break(data[from - 1]);
    if (!own_physical_line) {
        return {line.start, line.end, {}};
    }
    if (line.end == data.size()) {
        return {from, line.end, {}};
    }
    if (!is_break(data[line.end])) {
        return {line.start, line.end, {}};  // a comment follows on the same line
    }
    return {from, *after_line_break(data, line.end), {}};
}

// Where lines of missing keys go: after the section's last entry, or under its first header.
// Neither when it is the file's last line and has no line break: text added there could join it.
edit addition(QByteArrayView data, const generalLines& found, const QByteArray& lines,
              const QByteArray& eol) {
    const qsizetype anchor =
        found.last_entry_end >= 0 ? found.last_entry_end : found.first_header_end;
    if (anchor >= 0) {
        if (const std::optional<qsizetype> at = after_line_break(data, anchor)) {
            return {*at, *at, lines};
        }
    }
    const qsizetype top = text_start(data);
    QByteArray section = QByteArrayView("[General]").toByteArray() + eol + lines;
    if (data.size() > top) {
        section += eol;
    }
    return {top, top, section};
}

bool reads_as(const QByteArray& bytes, const QMap<QString, QByteArray>& lines) {
    const QMap<QString, QByteArray> read = general_entry_lines(bytes, lines.keys());
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        if (it.value().isEmpty() ? read.contains(it.key()) : read.value(it.key()) != it.value()) {
            return false;
        }
    }
    return true;
}

}  // namespace

QMap<QString, QByteArray> general_entry_lines(const QByteArray& bytes, const QStringList& keys) {
    QMap<QString, QByteArray> lines;
    const generalLines found = scan(bytes, keys);
    for (auto it = found.held.cbegin(); it != found.held.cend(); ++it) {
        const iniLine& last = it.value().constLast();
        lines.insert(it.key(), bytes.sliced(last.start, last.end - last.start));
    }
    return lines;
}

std::optional<QByteArray> with_general_entry_lines(const QByteArray& bytes,
                                                   const QMap<QString, QByteArray>& lines) {
    const generalLines found = scan(bytes, lines.keys());
    std::vector<edit> edits;
    QByteArray missing;
    const QByteArray eol = line_break_of(bytes);
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        const QList<iniLine> held = found.held.value(it.key());
        for (qsizetype n = 0; n < held.size(); ++n) {
            if (n == 0 && !it.value().isEmpty()) {
                edits.push_back({held[n].start, held[n].end, it.value()});
            } else {
                edits.push_back(removal(bytes, held[n]));
            }
        }
        if (held.isEmpty() && !it.value().isEmpty()) {
            missing += it.value() + eol;
        }
    }
    if (!missing.isEmpty()) {
        edits.push_back(addition(bytes, found, missing, eol));
    }
    // From the back, so that the offsets of those still to come hold.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const edit& a, const edit& b) { return a.from > b.from; });
    QByteArray result = bytes;
    for (const edit& change : edits) {
        result.replace(change.from, change.to - change.from, change.text);
    }
    if (!reads_as(result, lines)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace valmon::halvex
