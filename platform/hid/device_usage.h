#pragma once

#include <cstdint>
#include <span>

#include "platform/hid/element.h"

namespace valmon::hid {

inline constexpr std::uint16_t kPowerDevicePage = 0x84;
inline constexpr std::uint16_t kUpsUsage = 0x04;

// Whether the device's first top-level collection is the UPS application collection
// (Power Device page, usage UPS).
bool is_ups(std::span<const Element> elements);

}  // namespace valmon::hid
