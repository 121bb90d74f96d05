#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The window's own keys among the lines of a settings file in QSettings' INI form, found as
// QSettings splits the file (lines joined by quotes or a trailing backslash, ';' comments, the
// general section before any header or under "[General]"). The window shares the file with what
// others write there, so it touches only the lines of its own keys: every other byte, odd or
// not, stays where and as it was.
namespace valmon::halvex {

// Each of `keys` (general keys, without '/') that the file holds, by key: the line QSettings
// reads for it (the last one), from the key to the end of its value.
QMap<QString, QByteArray> general_entry_lines(const QByteArray& bytes, const QStringList& keys);

// `bytes` with the general keys of `lines` set to the given line ("key=value" as QSettings writes
// it), or removed where the line is empty. A key's first line is replaced and any later one
// removed; a missing key is added after the general section's last entry, or in a "[General]"
// section of its own at the top. Nothing when the result would not read as asked.
std::optional<QByteArray> with_general_entry_lines(const QByteArray& bytes,
                                                   const QMap<QString, QByteArray>& lines);

}  // namespace valmon::halvex
