#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "platform/hid/element.h"
#include "platform/hid/result.h"
#include "platform/hid/usage_path.h"

namespace valmon::hid {

// The bytes a simulated device holds for each of its reports, byte 0 the report id.
using SimReportKey = std::pair<ReportType, std::uint8_t>;
using SimReports = std::map<SimReportKey, std::vector<std::uint8_t>>;

// Every report the descriptor declares, its data all zero.
SimReports blank_reports(std::span<const Element> elements);

// Stores `value` in every input and feature field at `path`; the number of fields set, or why
// none was: no such field, or a value that does not fit one of them (then nothing changes).
Result<std::size_t> set_field_values(std::span<const Element> elements, SimReports& reports,
                                     const UsagePath& path, std::int64_t value);

}  // namespace valmon::hid
