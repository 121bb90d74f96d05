// Report descriptors come from the device: parsing any bytes, and reading or writing every
// element of what parsed, must stay inside its buffers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/hid/descriptor_parser.h"
#include "platform/hid/report_size.h"
#include "platform/hid/value_codec.h"
#include "platform/hid/value_conversion.h"

using namespace valmon::hid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Result<std::vector<Element>> parsed =
        parse_report_descriptor(std::span<const std::uint8_t>(data, size));
    if (!parsed.ok()) {
        return 0;
    }
    const std::vector<Element>& elements = parsed.value();
    for (const Element& e : elements) {
        const auto type = e.report_type();
        if (!type) {
            continue;
        }
        std::vector<std::uint8_t> report(report_size(elements, *type, e.report_id), 0);
        const std::optional<std::int64_t> value = extract_value(report, e);
        if (!value || !insert_value(report, e, *value - 1)) {
            __builtin_trap();  // the computed size must hold every element of its report
        }
        const auto logical = static_cast<std::int32_t>(*value - 1);
        const std::int32_t physical = to_physical_value(logical, e, 1000);
        to_logical_value(physical, e, 1);
        check_logical_value(physical, e, 1);
        report_field_value(report, e.bit_offset, e);
    }
    return 0;
}
