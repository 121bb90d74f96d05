/*
 * Shapes the report buffers that pass between hidraw calls and callers, with the report id always
 * in byte 0. Read results get a 0 in front when the descriptor does not number its reports. Ioctl
 * requests start with the id. probe_size adds one spare byte, so deliver_report can refuse a
 * report too long for the caller instead of cutting it short.
 */
#include "platform/hid/hidraw_report.h"

#include <algorithm>
#include <cstddef>

namespace valmon::hid {

bool uses_report_ids(std::span<const Element> elements) {
    // Collections are skipped, because only their fields carry a report id.
    return std::any_of(elements.begin(), elements.end(),
                       [](const Element& e) { return !e.is_collection() && e.report_id != 0; });
}

std::vector<std::uint8_t> input_report_from_read(std::span<const std::uint8_t> bytes,
                                                 bool numbered) {
    std::vector<std::uint8_t> report;
    report.reserve(bytes.size() + 1);
    if (!numbered) {
        report.push_back(0);
    }
    report.insert(report.end(), bytes.begin(), bytes.end());
    return report;
}

std::vector<std::uint8_t> report_request_buffer(std::uint8_t report_id, std::size_t size) {
    // The max with 1 makes sure byte 0 exists for the id even when size is 0.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(size, 1), 0);
    buffer[0] = report_id;
    return buffer;
}

std::size_t probe_size(std::size_t room) {
    // With room 64 the kernel gets 65 bytes. With room 5000 it gets 4096, the cap.
    return std::min(room + 1, kMaxHidrawReport);
}

IoResult deliver_report(std::span<const std::uint8_t> report, std::span<std::uint8_t> out) {
    // A report that filled the probe buffer's spare byte is longer than out, so it fails here.
    if (report.empty() || report.size() > out.size()) {
        return IoResult::fail(IoError::failed);
    }
    std::copy(report.begin(), report.end(), out.begin());
    return IoResult::done(report.size());
}

}  // namespace valmon::hid
