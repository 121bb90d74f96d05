/*
 * Finds a row's element on the connected device and sizes report buffers from the shared maximum
 * report sizes. It keeps the retry counter shared by every read and starts asynchronous report
 * requests. Element values are taken either from the HID layer or from raw report bytes, at a bit
 * offset computed over the report's feature-element list.
 */
#include "daemon/src/dev/hid_ups_report.h"

#include <algorithm>
#include <utility>

#include "daemon/src/dev/hid_ups_usage.h"
#include "platform/hid/value_codec.h"

namespace valmond {
namespace {

using valmon::hid::Element;
using valmon::hid::IoError;
using valmon::hid::IoResult;
using valmon::hid::ReportType;

constexpr std::size_t kReportBufferSize = 64;

std::int32_t max_report_size(ReportType type) {
    const hid_ups_shared& shared = hid_ups_state();
    switch (type) {
        case ReportType::input:
            return shared.g_max_input_report_size;
        case ReportType::output:
            return shared.g_max_output_report_size;
        case ReportType::feature:
            break;
    }
    // Feature, and any value outside the three cases, falls through to the feature maximum.
    return shared.g_max_feture_report_size;
}

}  // namespace

const Element* row_element(const hid_ups_context& ctx, int row, ReportType type) {
    const auto element = bound_element(row, type);
    // Null when the row is unbound, no device is open, or the bound index lies past the device's
    // element list.
    if (!element || !ctx.device || *element >= ctx.device->elements().size()) {
        return nullptr;
    }
    return &ctx.device->elements()[*element];
}

std::vector<std::uint8_t> make_report_buffer(ReportType type) {
    // Never smaller than the report: a longer report would not fit and always fail.
    const auto longest = static_cast<std::size_t>(std::max(0, max_report_size(type)));
    return std::vector<std::uint8_t>(std::max(kReportBufferSize, longest), 0);
}

bool spend_report_retry() {
    std::int32_t& retries = hid_ups_state().g_err_retry;
    // The counter rises by one per failure; after three failures with no success between, the
    // fourth returns false. refill_report_retries sets it back to 0.
    if (retries >= kMaxReportRetries) {
        return false;
    }
    ++retries;
    return true;
}

void refill_report_retries() {
    hid_ups_state().g_err_retry = 0;
}

void request_report(hid_ups_context& ctx, int row, ReportType type,
                    valmon::hid::Device::ReportDone done) {
    const Element* element = row_element(ctx, row, type);
    if (element == nullptr) {
        // A missing element reports failure through done at once, so callers handle it on the same
        // path as a failed read.
        done(IoResult::fail(IoError::failed), {});
        return;
    }
    // Only the buffer's size is passed on; the buffer itself is discarded.
    ctx.device->get_report_async(type, element->report_id, make_report_buffer(type).size(),
                                 std::move(done));
}

bool get_usage_value(const hid_ups_context& ctx, int row, std::int32_t& value, ReportType type) {
    if (row_element(ctx, row, type) == nullptr) {
        return false;
    }
    const auto read = ctx.device->get_value(*bound_element(row, type));
    if (!read) {
        return false;
    }
    value = static_cast<std::int32_t>(*read);  // the low 32 bits, as the layer's value is read
    return true;
}

std::optional<std::uint64_t> feature_bit_offset(std::span<const Element> elements,
                                                std::size_t element) {
    if (element >= elements.size()) {
        return std::nullopt;
    }
    const std::vector<std::size_t>* list = report_feature_elements(elements[element].report_id);
    if (list == nullptr) {
        return std::nullopt;
    }
    // Sums the widths of the elements listed before this one, in list order; e.g. widths 8 and 16
    // before it give offset 24.
    std::uint64_t offset = 0;
    for (const std::size_t i : *list) {
        if (i == element) {
            return offset;
        }
        offset += elements[i].bit_width();
    }
    return std::nullopt;
}

bool get_usage_value_by_buf(std::span<const Element> elements, std::size_t element,
                            std::int32_t& value, std::span<const std::uint8_t> report) {
    if (element >= elements.size()) {
        return false;
    }
    const std::vector<std::size_t>* list = report_feature_elements(elements[element].report_id);
    if (list == nullptr || list->empty()) {
        return false;
    }
    const auto offset = feature_bit_offset(elements, element);
    // Without an offset, value stays untouched while the result is still true.
    if (offset) {
        value = valmon::hid::report_field_value(report, *offset, elements[element]);
    }
    return true;
}

}  // namespace valmond
