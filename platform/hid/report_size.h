#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/hid/element.h"

namespace valmon::hid {

// Length in bytes of the report of that type and id, the report id byte included (it is there
// for id 0 too); 0 when no element belongs to that report.
std::size_t report_size(std::span<const Element> elements, ReportType type, std::uint8_t report_id);

// The longest report of that type, as report_size gives it; 0 when there is none.
std::size_t max_report_size(std::span<const Element> elements, ReportType type);

}  // namespace valmon::hid
