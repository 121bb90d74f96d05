#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "daemon/src/dev/hid_ups_context.h"

// Texts the UPS keeps as USB string descriptors: its model name and firmware number.
namespace valmond {

// The text of a string descriptor as the driver keeps it: the low byte of each UTF-16 code unit
// that begins inside the descriptor's length, control bytes turned into spaces, at most
// size - 1 characters. The number of characters written; 0 for a length byte below 3.
std::int32_t decode_string_descriptor(std::span<const std::uint8_t> descriptor, char* text,
                                      std::size_t size);

// Reads the descriptor whose index is the current value of the row's feature element into
// `text` (which the caller zeroed). 0 when nothing was read: no such element or value, index 0
// (the UPS has no such string), or a request that failed.
std::int32_t get_string_property_by_vaue(hid_ups_context& ctx, int row, char* text,
                                         std::size_t size);

}  // namespace valmond
