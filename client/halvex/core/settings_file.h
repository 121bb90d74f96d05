#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// The application's settings file in QSettings' INI form, which others may write to as well: the
// window reads and writes only the lines of its own keys, and leaves every other line as it is.
// QSettings only encodes and decodes those lines (settings_codec): its cache of files it has
// opened would answer for the real file (a write that failed still reads as stored, and is
// written behind the caller's back at a later read), a write cut short by a full disk is reported
// as done, and it rewrites every line of a file it saves. Nothing outside the settings file's own
// directory is used.
namespace valmon::halvex {

// Each of `keys` (keys of the general section) that the file holds, by key: empty when the file
// does not exist (a link to a file not yet made included); nullopt when it could not be read
// whole, is larger than the window ever reads, or is not a regular file and so is not opened at
// all (a FIFO would block the reader).
std::optional<QVariantMap> read_settings_file(const QString& path, const QStringList& keys);

// Why the file at `path` is neither read nor written, for the log: something other than a regular
// file, or a link to one, is there; it is too large; or it could not be read. Nothing when it is
// read as usual or is missing.
std::optional<QString> settings_file_refusal(const QString& path);

// Sets the general keys of `entries` in the file, an invalid value removing its key; every other
// byte stays as it was. The file is replaced in one step (through a link, the link's target, made
// when missing), its directory made when missing. False, with the file as it was, when the file
// could not be read whole or any step fails.
bool write_settings_file(const QString& path, const QVariantMap& entries);

}  // namespace valmon::halvex
