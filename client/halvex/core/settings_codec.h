#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

// Entries and the INI text QSettings reads and writes for them. QSettings keeps a cache of the
// files it has parsed that could answer for other bytes: these never hand it a path twice with
// other contents.
namespace valmon::halvex {

// Every entry the bytes hold by its key ("group/key" outside the general group), parsed in
// memory. A key QSettings lists but cannot read (an empty name, a doubled separator as in a
// hand-written "a\\b") holds nothing and is left out. Nullopt when the bytes could not be handed
// to the parser.
std::optional<QVariantMap> decode_settings(const QByteArray& bytes);

// The bytes of a file holding exactly `entries`, encoded in a scratch file beside `settings_path`
// and checked by reading them back. Nullopt when that failed or read back as something else.
std::optional<QByteArray> encode_settings(const QVariantMap& entries, const QString& settings_path);

}  // namespace valmon::halvex
