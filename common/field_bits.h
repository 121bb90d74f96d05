#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace valmon {

// Bit n of a bitmap is bit n % 8 (least significant first) of byte n / 8. Out-of-range bits read
// as clear and are never written.
void reset_field_avail(std::span<std::uint8_t> bytes);
bool is_field_avail(std::span<const std::uint8_t> bytes, std::size_t n);
void set_field_avail(std::span<std::uint8_t> bytes, std::size_t n);
void clr_field_avail(std::span<std::uint8_t> bytes, std::size_t n);

// The two-byte map of a status record, whichever side's record holds it: status ids 0..15 only;
// any other id reads as clear and is never written.
bool is_status_field_avail(std::span<const std::uint8_t, 2> bytes, int id);
void set_status_field_avail(std::span<std::uint8_t, 2> bytes, int id);
void clr_status_field_avail(std::span<std::uint8_t, 2> bytes, int id);

}  // namespace valmon
