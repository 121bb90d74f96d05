#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "daemon/src/dev/hid_ups_context.h"
#include "platform/hid/element.h"
#include "platform/runloop/clock.h"

// Reading reports and element values of the UPS, with the pauses that pace the requests.
namespace valmond {

// Before every report request, so that the UPS is never asked faster than this.
inline constexpr valmon::runloop::Duration kReportPause = std::chrono::milliseconds{100};
// Between a failed request and its retry.
inline constexpr valmon::runloop::Duration kRetryPause = std::chrono::milliseconds{500};
// Retries spent without a success in between, after which a read fails at its first error.
inline constexpr std::int32_t kMaxReportRetries = 3;

// The row's element of that type on the device connected; nullptr when it has none.
const valmon::hid::Element* row_element(const hid_ups_context& ctx, int row,
                                        valmon::hid::ReportType type);

// A zeroed buffer for one report of that type: 64 bytes, or the device's longest report.
std::vector<std::uint8_t> make_report_buffer(valmon::hid::ReportType type);

// The retry budget shared by every report read. True (and one retry spent) while some is left.
bool spend_report_retry();
void refill_report_retries();

// One request, on the device's worker, for the report that holds the row's element of that
// type, without any pause; `done` follows on the loop with the report (byte 0 its id).
void request_report(hid_ups_context& ctx, int row, valmon::hid::ReportType type,
                    valmon::hid::Device::ReportDone done);

// The current value of the row's element of that type, as the HID layer holds it.
bool get_usage_value(const hid_ups_context& ctx, int row, std::int32_t& value,
                     valmon::hid::ReportType type);

// The bit offset of a feature element inside its report's data, from the widths of the
// report's feature elements before it; nothing when it is not in its report's list.
std::optional<std::uint64_t> feature_bit_offset(std::span<const valmon::hid::Element> elements,
                                                std::size_t element);

// The feature element's field taken from raw report bytes (byte 0 the id). False when its
// report has no list; true with `value` untouched when the element is not in the list.
bool get_usage_value_by_buf(std::span<const valmon::hid::Element> elements, std::size_t element,
                            std::int32_t& value, std::span<const std::uint8_t> report);

}  // namespace valmond
