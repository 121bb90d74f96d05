/*
 * Reads and writes bit fields in HID report buffers whose byte 0 is the report id. fits guards
 * each bounds-checked access, gather assembles up to 32 bits from little-endian bytes, and
 * insert_bits masks bits back in without touching their neighbours. The element-level functions
 * add the 32-bit cap and the choice of signedness. report_field_value skips fits and reads missing
 * bytes as 0.
 */
#include "platform/hid/value_codec.h"

#include <algorithm>

namespace valmon::hid {

namespace {

constexpr std::uint32_t kMaxWidth = 32;

std::uint64_t low_mask(std::uint32_t width) {
    // A width of 64 is handled apart because shifting a 64-bit value by 64 is undefined.
    return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

bool fits(std::size_t report_size, std::uint64_t bit_offset, std::uint64_t width) {
    // An empty report is refused before size - 1 can wrap. The cap on the offset keeps
    // offset-plus-width sums far from overflow.
    if (report_size == 0 || bit_offset > (std::uint64_t{1} << 40)) {
        return false;
    }
    // The id byte holds no data bits. A 3-byte report has 16 data bits: 8 bits at offset 8 fit,
    // and at offset 9 they do not.
    const std::uint64_t data_bits = (std::uint64_t{report_size} - 1) * 8;
    return width <= data_bits && bit_offset <= data_bits - width;
}

// Bits of the data part; bytes past the end read as 0. At most 5 bytes hold 32 unaligned bits.
std::uint32_t gather(std::span<const std::uint8_t> report, std::uint64_t bit_offset,
                     std::uint32_t width) {
    // The +1 skips the report id byte.
    const std::uint64_t first = 1 + bit_offset / 8;
    const std::uint32_t shift = static_cast<std::uint32_t>(bit_offset % 8);
    std::uint64_t acc = 0;
    // The loop reads ceil((shift + width) / 8) bytes. A shift of 7 with a width of 32 needs 39
    // bits, which means five bytes in a 64-bit accumulator.
    for (std::uint64_t i = 0; i * 8 < shift + width; ++i) {
        if (first + i < report.size()) {
            acc |= std::uint64_t{report[first + i]} << (8 * i);
        }
    }
    return static_cast<std::uint32_t>((acc >> shift) & low_mask(width));
}

std::int64_t sign_extend(std::uint32_t raw, std::uint32_t width) {
    if (width == 0) {
        return 0;
    }
    const std::uint64_t sign = std::uint64_t{1} << (width - 1);
    const std::uint64_t value = raw & low_mask(width);
    // With width 8, raw 0xFF gives 255 - 256 = -1, and 0x7F stays 127.
    return (value & sign) ? static_cast<std::int64_t>(value) - static_cast<std::int64_t>(sign << 1)
                          : static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<std::uint32_t> extract_bits(std::span<const std::uint8_t> report,
                                          std::uint64_t bit_offset, std::uint32_t width) {
    // A width of 0 passes when the offset lies within the data, and then reads 0.
    if (width > kMaxWidth || !fits(report.size(), bit_offset, width)) {
        return std::nullopt;
    }
    return gather(report, bit_offset, width);
}

bool insert_bits(std::span<std::uint8_t> report, std::uint64_t bit_offset, std::uint32_t width,
                 std::uint32_t value) {
    if (width > kMaxWidth || !fits(report.size(), bit_offset, width)) {
        return false;
    }
    const std::uint64_t first = 1 + bit_offset / 8;
    const std::uint32_t shift = static_cast<std::uint32_t>(bit_offset % 8);
    // The mask covers only the field's bits: a shift of 3 with a width of 4 gives 0x78 in the
    // first byte.
    const std::uint64_t mask = low_mask(width) << shift;
    const std::uint64_t bits = (std::uint64_t{value} << shift) & mask;
    for (std::uint64_t i = 0; i * 8 < shift + width; ++i) {
        const auto byte_mask = static_cast<std::uint8_t>(mask >> (8 * i));
        const auto byte_bits = static_cast<std::uint8_t>(bits >> (8 * i));
        std::uint8_t& byte = report[first + i];
        byte = static_cast<std::uint8_t>((byte & ~byte_mask) | byte_bits);
    }
    return true;
}

std::optional<std::int64_t> extract_value(std::span<const std::uint8_t> report,
                                          const Element& element) {
    const std::uint64_t width = element.bit_width();
    if (width == 0) {
        return 0;
    }
    // The whole width is checked even though at most 32 bits are read, so the value of an
    // oversized field that overruns the report is refused.
    if (!fits(report.size(), element.bit_offset, width)) {
        return std::nullopt;
    }
    const auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, kMaxWidth));
    const std::uint32_t raw = gather(report, element.bit_offset, taken);
    if (element.logical_minimum < 0) {
        return sign_extend(raw, taken);
    }
    return std::int64_t{raw};
}

bool insert_value(std::span<std::uint8_t> report, const Element& element, std::int64_t value) {
    const std::uint64_t width = element.bit_width();
    if (width == 0) {
        return true;
    }
    if (!fits(report.size(), element.bit_offset, width)) {
        return false;
    }
    const auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, kMaxWidth));
    // The cast keeps the low 32 bits of `value` in two's complement. The return values are not
    // checked, since each chunk lies inside the field that fits already accepted.
    insert_bits(report, element.bit_offset, taken, static_cast<std::uint32_t>(value));
    // The bits beyond the first 32 are cleared in 32-bit chunks: a 40-bit field writes 32 value
    // bits, then 8 zero bits.
    for (std::uint64_t done = taken; done < width; done += kMaxWidth) {
        const auto chunk =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(width - done, kMaxWidth));
        insert_bits(report, element.bit_offset + done, chunk, 0);
    }
    return true;
}

std::int32_t report_field_value(std::span<const std::uint8_t> report, std::uint64_t bit_offset,
                                const Element& element) {
    const std::uint64_t width = element.bit_width();
    // fits is not used here, so the only guards are the width limit and the offset cap; bytes past
    // the end are supplied as 0 by gather.
    if (width == 0 || width > 39 || bit_offset > (std::uint64_t{1} << 40)) {
        return 0;
    }
    const auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, kMaxWidth));
    const std::uint32_t raw = gather(report, bit_offset, taken);
    // Fields of 1 to 7 bits are never sign-extended, whatever their limits.
    if (width < 8) {
        return static_cast<std::int32_t>(raw);
    }
    const auto minimum = static_cast<std::int32_t>(element.logical_minimum);
    const auto maximum = static_cast<std::int32_t>(element.logical_maximum);
    // A device that sends 0xFF for an unknown percentage means -1, not 255.
    if (minimum < 0 || std::int64_t{raw} > maximum) {
        return static_cast<std::int32_t>(sign_extend(raw, taken));
    }
    return static_cast<std::int32_t>(raw);
}

}  // namespace valmon::hid
