#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace valmon::hid {

// Longest text a string descriptor holds: its length byte counts the 2-byte header and two
// bytes per UTF-16 code unit.
inline constexpr std::size_t kMaxStringCodeUnits = 126;

// A USB string descriptor (length, type 3, UTF-16LE text) for UTF-8 `text`; nothing when the
// text is not UTF-8 or too long.
std::optional<std::vector<std::uint8_t>> encode_string_descriptor(std::string_view text);

// String descriptor 0: the one language the device offers, US English.
std::vector<std::uint8_t> language_descriptor();

}  // namespace valmon::hid
