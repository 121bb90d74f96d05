#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/hid/result.h"

namespace valmon::upsgadget {

// The interrupt IN endpoint's largest packet.
inline constexpr std::uint16_t kInterruptMaxPacket = 64;

// What FunctionFS takes on ep0 first: for full and high speed, one HID interface (class 3, no
// boot subclass) with its HID descriptor and one interrupt IN endpoint. `interface_string` is
// the function's string iInterface names, 0 for none.
hid::Result<std::vector<std::uint8_t>> ffs_descriptors(std::size_t report_descriptor_length,
                                                       std::uint8_t interface_string);

// What it takes next: the function's strings in US English.
std::vector<std::uint8_t> ffs_strings(std::span<const std::string> strings);

}  // namespace valmon::upsgadget
