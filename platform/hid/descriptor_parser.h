#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/hid/element.h"
#include "platform/hid/result.h"

namespace valmon::hid {

// Bounds on what a device may describe; anything beyond is refused as malformed.
inline constexpr std::size_t kMaxDescriptorSize = 4096;
inline constexpr std::size_t kMaxCollectionDepth = 32;
inline constexpr std::size_t kMaxPushDepth = 16;
inline constexpr std::size_t kMaxElements = 2048;
inline constexpr std::size_t kMaxReportBytes = 4096;  // the report id byte included

// The elements of a report descriptor in descriptor order, or why the descriptor was refused.
//
// Each main item with usages gives one element per item, except that when it has fewer usages
// than items the last usage takes all remaining items as one element (its report_count is the
// remaining count). A main item without usages (padding) or an array item gives one element of
// all its items, with its first usage or 0:0. Items of zero bits give no element.
// Bit offsets run on per report type and report id through the whole descriptor.
Result<std::vector<Element>> parse_report_descriptor(std::span<const std::uint8_t> descriptor);

}  // namespace valmon::hid
