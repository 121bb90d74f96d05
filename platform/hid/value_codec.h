#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/hid/element.h"

namespace valmon::hid {

// A report buffer holds the report id in byte 0 and the report's data from byte 1 on. Bit
// offsets count from the least significant bit of byte 1; fields are packed least significant
// bit first, so multi-byte fields are little-endian.

// `width` (0..32) bits at data bit `bit_offset`, the first one the least significant. Nothing
// when the bits do not all lie inside `report`, or width is above 32.
std::optional<std::uint32_t> extract_bits(std::span<const std::uint8_t> report,
                                          std::uint64_t bit_offset, std::uint32_t width);

// Writes the low `width` (0..32) bits of `value` there and leaves every other bit as it was.
// False, with nothing written, when the bits do not all lie inside `report` or width is above 32.
bool insert_bits(std::span<std::uint8_t> report, std::uint64_t bit_offset, std::uint32_t width,
                 std::uint32_t value);

// The element's value: the first 32 of its bits at most, a two's-complement number of that
// width when its logical minimum is negative, otherwise unsigned. Elements without bits
// (collections) read 0. Nothing when the element's field is not wholly inside `report`.
std::optional<std::int64_t> extract_value(std::span<const std::uint8_t> report,
                                          const Element& element);

// Stores the low bits of `value` (two's complement) in the element's field; bits past the 32nd
// are cleared. The value is not clamped to the logical range: a device may hold a value outside
// it, and a simulated one must be able to. False, with nothing written, when the field is not
// wholly inside `report`.
bool insert_value(std::span<std::uint8_t> report, const Element& element, std::int64_t value);

// A field of a report as read by the driver's poll, which finds the field's offset itself:
// - 1 to 7 bits: unsigned;
// - 8 to 39 bits: the first 32 bits at most, read as two's complement when the logical minimum
//   is negative or when the unsigned number is above the logical maximum, else unsigned;
// - no bits, or more than 39: 0.
// Bits past the end of `report` count as 0. Limits are taken as 32-bit numbers.
std::int32_t report_field_value(std::span<const std::uint8_t> report, std::uint64_t bit_offset,
                                const Element& element);

}  // namespace valmon::hid
