/*
 * Answers host requests against a SimProfile. Reports are looked up and stored whole, keyed by
 * type and id. Field values are set through set_field_values. String descriptors are served for
 * control-in requests. Writes change profile_ in place, so later report() calls return the new
 * bytes.
 */
#include "platform/hid/sim_ups.h"

#include <algorithm>

#include "platform/hid/device.h"
#include "platform/hid/string_descriptor.h"

namespace valmon::hid {

std::optional<std::vector<std::uint8_t>> SimUps::report(ReportType type, std::uint8_t id) const {
    const auto it = profile_.reports.find({type, id});
    if (it == profile_.reports.end()) {
        return std::nullopt;
    }
    // Returns a copy, so the caller's bytes don't change with later writes.
    return it->second;
}

// Byte 0 chooses the report id. An input type, an empty report, an unknown id or a different
// length is refused and leaves the stored bytes as they were: a 3-byte write to a 4-byte report
// fails.
bool SimUps::write_report(ReportType type, std::span<const std::uint8_t> report) {
    if (type == ReportType::input || report.empty()) {
        return false;
    }
    const auto it = profile_.reports.find({type, report[0]});
    if (it == profile_.reports.end() || it->second.size() != report.size()) {
        return false;
    }
    it->second.assign(report.begin(), report.end());
    return true;
}

Result<std::size_t> SimUps::set_value(const UsagePath& path, std::int64_t value) {
    return set_field_values(profile_.elements, profile_.reports, path, value);
}

// The index argument is unnamed and ignored, so the language id is never checked.
IoResult SimUps::control_in(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                            std::uint16_t, std::span<std::uint8_t> buffer) const {
    if (request_type != kStringRequestType || request != kGetDescriptorRequest ||
        (value & 0xFF00) != kStringDescriptorValue) {
        return IoResult::fail(IoError::failed);  // a device stalls what it does not know
    }
    const auto index = static_cast<std::uint8_t>(value & 0xFF);
    std::vector<std::uint8_t> descriptor;
    if (index == 0) {
        descriptor = language_descriptor();
    } else if (const auto it = profile_.strings.find(index); it != profile_.strings.end()) {
        // A string that cannot be encoded gives an empty descriptor and fails like an unknown
        // index.
        descriptor = encode_string_descriptor(it->second).value_or(std::vector<std::uint8_t>{});
    }
    if (descriptor.empty()) {
        return IoResult::fail(IoError::failed);
    }
    // Cut to the buffer, so a 2-byte buffer gets only the length and type bytes.
    const std::size_t n = std::min(descriptor.size(), buffer.size());
    std::copy_n(descriptor.begin(), n, buffer.begin());
    return IoResult::done(n);
}

}  // namespace valmon::hid
