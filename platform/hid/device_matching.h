#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/hid/backend.h"

namespace valmon::hid {

// One matching dictionary: the keys "VendorID", "ProductID" and "VersionNumber". A vendor or
// product that is absent or 0 matches any; an absent version matches any.
struct DeviceMatch {
    std::optional<std::uint32_t> vendor_id{};
    std::optional<std::uint32_t> product_id{};
    std::optional<std::uint32_t> version_number{};
};

bool matches(const DeviceMatch& match, const DeviceProperties& properties);

// Whether any dictionary matches; an empty list matches every device.
bool matches_any(std::span<const DeviceMatch> matching, const DeviceProperties& properties);

}  // namespace valmon::hid
