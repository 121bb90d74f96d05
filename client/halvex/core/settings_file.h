#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The application's settings file in QSettings' INI form, read and written whole. QSettings only
// encodes and decodes (settings_codec): its cache of files it has opened would answer for the
// real file (a write that failed still reads as stored, and is written behind the caller's back
// at a later read), and a write cut short by a full disk is reported as done. Nothing outside the
// settings file's own directory is used.
namespace valmon::halvex {

// Every entry of the file by its key ("group/key" outside the general group): empty when the
// file does not exist (a link to a file not yet made included) or holds nothing readable; nullopt
// when it could not be read, or is not a regular file and so is not opened at all (a FIFO would
// block the reader).
std::optional<QVariantMap> read_settings_file(const QString& path);

// Why the file at `path` is not read, for the log: something other than a regular file, or a
// link to one, is there. Nothing when it is read as usual or is missing.
std::optional<QString> settings_file_refusal(const QString& path);

// Replaces the file with one holding exactly `entries` (through a link, the link's target, made
// when missing), its directory made when missing. False, with the file as it was, when any step
// fails.
bool write_settings_file(const QString& path, const QVariantMap& entries);

}  // namespace valmon::halvex
