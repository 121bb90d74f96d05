/*
 * Decides whether a device's vendor, product and version fit one matching dictionary, or any of a
 * list.
 */
#include "platform/hid/device_matching.h"

#include <algorithm>

namespace valmon::hid {
namespace {

bool wildcard_equal(const std::optional<std::uint32_t>& wanted, std::uint32_t actual) {
    return !wanted || *wanted == 0 || *wanted == actual;
}

}  // namespace

bool matches(const DeviceMatch& match, const DeviceProperties& properties) {
    // Version has no 0 wildcard: a wanted version 0 matches only version 0.
    return wildcard_equal(match.vendor_id, properties.vendor_id) &&
           wildcard_equal(match.product_id, properties.product_id) &&
           (!match.version_number || *match.version_number == properties.version_number);
}

bool matches_any(std::span<const DeviceMatch> matching, const DeviceProperties& properties) {
    return matching.empty() ||
           std::any_of(matching.begin(), matching.end(),
                       [&](const DeviceMatch& m) { return matches(m, properties); });
}

}  // namespace valmon::hid
