#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The application's settings file in QSettings' INI form, read and written whole. QSettings only
// encodes and decodes, on scratch files of its own: its cache of files it has opened would answer
// for the real file (a write that failed still reads as stored, and is written behind the
// caller's back at a later read), and a write cut short by a full disk is reported as done.
namespace valmon::halvex {

// Every entry of the file by its key ("group/key" outside the general group): empty when the
// file does not exist or holds nothing readable; nullopt when it could not be read.
std::optional<QVariantMap> read_settings_file(const QString& path);

// Replaces the file with one holding exactly `entries`, its directory made when missing. False,
// with the file as it was, when any step fails.
bool write_settings_file(const QString& path, const QVariantMap& entries);

}  // namespace valmon::halvex
