#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/element.h"
#include "platform/hid/result.h"
#include "platform/hid/usage_list.h"

namespace valmon::hid {

// The usages from the outermost collection down to an element, written
// "0x84:0x04/0x84:0x24/0x85:0x66" (each number hexadecimal with 0x, or decimal).
using UsagePath = std::vector<Usage>;

Result<UsagePath> parse_usage_path(std::string_view text);
std::string format_usage_path(const UsagePath& path);

// Indexes of the input and feature fields whose whole path is `path`, in descriptor order.
std::vector<std::size_t> fields_at_path(std::span<const Element> elements, const UsagePath& path);

// Whether `value` can be stored in the element's field without losing bits: as a number of its
// width, two's complement or unsigned (fields wider than 32 bits hold 32).
bool value_fits(const Element& element, std::int64_t value);

}  // namespace valmon::hid
