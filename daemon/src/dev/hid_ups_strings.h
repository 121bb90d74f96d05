#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "daemon/src/dev/hid_ups_set_up.h"
#include "platform/hid/backend.h"

// Texts the UPS keeps as USB string descriptors: its model name and firmware number.
namespace valmond {

// The text of a string descriptor as the driver keeps it: the low byte of each UTF-16 code unit
// that begins inside the descriptor's length, control bytes turned into spaces, at most
// size - 1 characters. The number of characters written; 0 for a length byte below 3.
std::int32_t decode_string_descriptor(std::span<const std::uint8_t> descriptor, char* text,
                                      std::size_t size);

// On the worker: string `index` into `descriptor`, in language 0 first; a device that answers
// only in the languages it lists (as USB asks of it) refuses that, so in its first one next.
bool read_string(valmon::hid::DeviceTransport& transport, std::int64_t index,
                 string_descriptor& descriptor);

// The set-up's reading of the string whose index the row's feature element held, into `text`
// (which the caller zeroed). 0 when nothing was read: no such element or value, index 0 (the
// UPS has no such string), or a request that failed.
std::int32_t get_string_property_by_vaue(const set_up_readings& readings, int row, char* text,
                                         std::size_t size);

}  // namespace valmond
