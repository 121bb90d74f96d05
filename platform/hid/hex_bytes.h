#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace valmon::hid {

// Bytes written as hex digit pairs; whitespace anywhere is ignored. Nothing for any other
// character or an odd number of digits.
std::optional<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text);

// Lower-case hex digit pairs without separators.
std::string format_hex_bytes(std::span<const std::uint8_t> bytes);

}  // namespace valmon::hid
