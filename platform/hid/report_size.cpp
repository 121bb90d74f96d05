/*
 * Computes report lengths in bytes from parsed elements: the largest end bit (offset plus width)
 * among a report's elements is rounded up to whole bytes, and one byte is added for the report id.
 */
#include "platform/hid/report_size.h"

#include <algorithm>
#include <optional>

namespace valmon::hid {

namespace {

// Example: 12 data bits give 1 + (12 + 7) / 8 = 1 + 2 = 3 bytes.
std::size_t bytes_for(std::uint64_t data_bits) {
    return 1 + (data_bits + 7) / 8;
}

std::uint64_t end_bit(const Element& e) {
    return std::uint64_t{e.bit_offset} + e.bit_width();
}

}  // namespace

std::size_t report_size(std::span<const Element> elements, ReportType type,
                        std::uint8_t report_id) {
    // Optional so that a report whose elements all end at bit 0 still gets 1 byte, while a report
    // with no elements gets 0.
    std::optional<std::uint64_t> bits;
    for (const Element& e : elements) {
        if (e.report_type() == type && e.report_id == report_id) {
            bits = std::max(bits.value_or(0), end_bit(e));
        }
    }
    return bits ? bytes_for(*bits) : 0;
}

std::size_t max_report_size(std::span<const Element> elements, ReportType type) {
    std::size_t largest = 0;
    for (const Element& e : elements) {
        if (e.report_type() == type) {
            largest = std::max(largest, bytes_for(end_bit(e)));
        }
    }
    return largest;
}

}  // namespace valmon::hid
