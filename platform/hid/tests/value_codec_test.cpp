/*
 * Tests the bit-level codec that reads and writes fields of HID reports. Byte 0 of every buffer is
 * the report id, and bit offsets count from byte 1. extract_bits and insert_bits work on raw
 * widths up to 32 bits. extract_value and insert_value take offset, size times count and
 * signedness from an Element built by field(). report_field_value is the lenient read the poll
 * uses: it takes the offset separately and returns a plain integer.
 */
#include "platform/hid/value_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace valmon::hid {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the fields the codec reads are set; every other member keeps Element's defaults.
Element field(std::uint32_t bit_offset, std::uint32_t size, std::uint32_t count,
              std::int64_t logical_minimum, std::int64_t logical_maximum) {
    Element e;
    e.kind = ElementKind::feature;
    e.bit_offset = bit_offset;
    e.report_size = size;
    e.report_count = count;
    e.logical_minimum = logical_minimum;
    e.logical_maximum = logical_maximum;
    return e;
}

struct BitsCase {
    const char* name;
    Bytes report;  // byte 0 is the report id
    std::uint64_t bit_offset;
    std::uint32_t width;
    std::optional<std::uint32_t> value;
};

TEST(hid_codec, ExtractBits) {
    // Twelve bits at offset 3 take the little-endian 0x5DA8 from bytes 1 and 2 and shift it right
    // by 3, giving 0xBB5. A zero width reads 0 from a buffer holding only the id, yet an empty
    // buffer is refused. The huge offset would wrap past 2^64 once the width is added, and it must
    // still be refused.
    const BitsCase cases[] = {
        {"16-bit little-endian", {0x01, 0x2C, 0x01}, 0, 16, 300},
        {"second of two bytes is its own byte", {0x01, 0x55, 0x64}, 8, 8, 0x64},
        {"flag at bit 0", {0x01, 0x05}, 0, 1, 1},
        {"flag at bit 1", {0x01, 0x05}, 1, 1, 0},
        {"flag at bit 2", {0x01, 0x05}, 2, 1, 1},
        {"flag at the top of the second byte", {0x01, 0x00, 0x80}, 15, 1, 1},
        {"12 bits across a byte boundary", {0x00, 0xA8, 0x5D}, 3, 12, 0xBB5},
        {"32 bits at offset 4 span five bytes",
         {0x00, 0x10, 0x32, 0x54, 0x76, 0x08},
         4,
         32,
         0x87654321},
        {"24 bits at offset 7", {0x00, 0x80, 0xFF, 0xFF, 0x7F}, 7, 24, 0xFFFFFF},
        {"width 0", {0x00}, 0, 0, 0},
        {"last bit of the buffer", {0x00, 0x80}, 7, 1, 1},
        {"one bit past the end", {0x00, 0xFF}, 1, 8, std::nullopt},
        {"offset past the end", {0x00, 0xFF}, 8, 1, std::nullopt},
        {"empty buffer", {}, 0, 0, std::nullopt},
        {"id byte only", {0x07}, 0, 1, std::nullopt},
        {"width 33", {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 33, std::nullopt},
        {"huge offset", {0x00, 0xFF}, ~std::uint64_t{0} - 3, 8, std::nullopt},
    };
    for (const BitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_bits(c.report, c.bit_offset, c.width), c.value);
    }
}

TEST(hid_codec, InsertBitsChangesOnlyItsFieldForEveryWidthAndAlignment) {
    // Every width from 1 to 32 is tried at every alignment within a byte, over a 6-byte payload of
    // 48 bits.
    for (std::uint32_t width = 1; width <= 32; ++width) {
        for (std::uint32_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(::testing::Message() << "width " << width << " offset " << offset);
            // Shifting a 32-bit 1 by 32 is undefined, so the full width gets its mask directly.
            const std::uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
            const std::uint32_t value = 0xA5C3E187u & mask;
            // Both fills are used so that a stray set bit and a stray cleared bit each show up.
            for (const std::uint8_t fill : {0x00, 0xFF}) {
                Bytes report(7, fill);
                ASSERT_TRUE(insert_bits(report, offset, width, value));
                EXPECT_EQ(extract_bits(report, offset, width), value);
                // Neighbouring bits keep the fill.
                const std::uint32_t fill_bits = fill ? 0xFFFFFFFFu : 0;
                EXPECT_EQ(report[0], fill);
                if (offset > 0) {
                    EXPECT_EQ(extract_bits(report, 0, offset), fill_bits & ((1u << offset) - 1));
                }
                // Checks up to 32 bits after the field, as many as remain of the 48; for width 32
                // at offset 7 that is bits 39 to 47, so 9 bits.
                const std::uint64_t after = offset + width;
                const auto rest =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(32, 48 - after));
                EXPECT_EQ(extract_bits(report, after, rest),
                          fill_bits & (rest == 32 ? 0xFFFFFFFFu : (1u << rest) - 1));
            }
        }
    }
}

TEST(hid_codec, InsertBitsOutsideTheBufferWritesNothing) {
    Bytes report = {0x01, 0x00, 0x00};
    // The 3-byte buffer holds 16 data bits, and bits 9 to 16 need one more; width 33 exceeds the
    // 32-bit limit.
    EXPECT_FALSE(insert_bits(report, 9, 8, 0xFF));
    EXPECT_FALSE(insert_bits(report, 0, 33, 0xFF));
    EXPECT_EQ(report, (Bytes{0x01, 0x00, 0x00}));
    Bytes empty;
    EXPECT_FALSE(insert_bits(empty, 0, 1, 1));
}

struct ValueCase {
    const char* name;
    Bytes report;
    Element element;
    std::optional<std::int64_t> value;
};

TEST(hid_codec, ExtractValueSignFollowsTheLogicalMinimum) {
    // A negative logical minimum sign-extends the raw bits; a non-negative one reads them
    // unsigned, even above the maximum. The field spans size times count bits, so three 1-bit
    // items read 0x06 as 6. Past 32 bits only the first 32 are returned, but the whole span must
    // still be present, so a 48-bit field against 40 bits is refused.
    const ValueCase cases[] = {
        {"8 bits, minimum 0", {0x01, 0xFF}, field(0, 8, 1, 0, 255), 255},
        {"8 bits, minimum 0, maximum 100: still unsigned",
         {0x01, 0xFF},
         field(0, 8, 1, 0, 100),
         255},
        {"8 bits, minimum -1", {0x01, 0xFF}, field(0, 8, 1, -1, 127), -1},
        {"16 bits signed", {0x01, 0xFE, 0xFF}, field(0, 16, 1, -32768, 32767), -2},
        {"12 bits signed, unaligned", {0x01, 0xF0, 0xFF}, field(4, 12, 1, -2048, 2047), -1},
        {"12 bits signed, positive", {0x01, 0xF0, 0x7F}, field(4, 12, 1, -2048, 2047), 2047},
        {"32 bits unsigned",
         {0x01, 0xFF, 0xFF, 0xFF, 0xFF},
         field(0, 32, 1, 0, 4294967295),
         4294967295},
        {"32 bits signed", {0x01, 0xFF, 0xFF, 0xFF, 0xFF}, field(0, 32, 1, -1, 1), -1},
        {"3 bits of 1-bit items as one field", {0x01, 0x06}, field(0, 1, 3, 0, 1), 6},
        {"48-bit field reads its first 32 bits",
         {0x01, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF},
         field(0, 16, 3, 0, 65535),
         0x12345678},
        {"no bits", {}, field(0, 0, 0, 0, 0), 0},
        {"buffer shorter than the field", {0x01, 0xFF}, field(0, 16, 1, 0, 65535), std::nullopt},
        {"48-bit field needs all its bytes",
         {0x01, 0, 0, 0, 0, 0},
         field(0, 16, 3, 0, 1),
         std::nullopt},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_value(c.report, c.element), c.value);
    }
}

TEST(hid_codec, InsertValueWritesTwosComplementWithoutClamping) {
    Bytes report = {0x05, 0x0F, 0x00};
    // In 12 bits, -2 is 0xFFE. Shifted past the 4 low bits it becomes 0xFFE0, and the kept low
    // nibble 0xF makes 0xFFEF, stored little-endian as 0xEF, 0xFF.
    ASSERT_TRUE(insert_value(report, field(4, 12, 1, -2048, 2047), -2));
    EXPECT_EQ(report, (Bytes{0x05, 0xEF, 0xFF}));

    // A device may hold a value outside its range; a simulated one must be able to as well.
    Bytes percent = {0x05, 0x00};
    ASSERT_TRUE(insert_value(percent, field(0, 8, 1, 0, 100), 255));
    EXPECT_EQ(percent[1], 0xFF);

    Bytes wide = {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA};
    // The 48-bit field is written whole: the value's four bytes, then zeros in its upper two
    // bytes, while the byte after the field keeps 0xAA.
    ASSERT_TRUE(insert_value(wide, field(0, 8, 6, 0, 255), 0x01020304));
    EXPECT_EQ(wide, (Bytes{0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xAA}));

    Bytes short_one = {0x05, 0x00};
    // Offset 4 plus 8 bits needs 12 bits, but only 8 exist, so the write is refused and nothing
    // changes.
    EXPECT_FALSE(insert_value(short_one, field(4, 8, 1, 0, 255), 1));
    EXPECT_EQ(short_one, (Bytes{0x05, 0x00}));
}

struct FieldCase {
    const char* name;
    Bytes report;
    std::uint64_t bit_offset;
    Element element;
    std::int32_t value;
};

TEST(hid_codec, ReportFieldValueAsThePollReadsIt) {
    // The offset comes from the argument, so 8 selects the second byte. Bits beyond the buffer
    // read as 0 instead of failing, so 0x2C alone reads 44. For 8, 16 and 32 bits, a raw value
    // above the logical maximum is read as signed: 0xFF over a maximum of 100 is -1. The 7-bit
    // field stays 127. A 39-bit field gives its first 32 bits, while a 40-bit one gives 0.
    const FieldCase cases[] = {
        {"0xFF above a maximum of 100 is -1", {0x02, 0xFF}, 0, field(0, 8, 1, 0, 100), -1},
        {"0xFF within a maximum of 255", {0x02, 0xFF}, 0, field(0, 8, 1, 0, 255), 255},
        {"300 in two bytes", {0x02, 0x2C, 0x01}, 0, field(0, 16, 1, 0, 65535), 300},
        {"second 8-bit field", {0x02, 0x55, 0x64}, 8, field(0, 8, 1, 0, 100), 100},
        {"negative minimum", {0x02, 0x38, 0xFF}, 0, field(0, 16, 1, -1, 32767), -200},
        {"7 bits stay unsigned", {0x02, 0x7F}, 0, field(0, 7, 1, -64, 63), 127},
        {"three flags, bit 2", {0x02, 0x04}, 2, field(0, 1, 1, 0, 1), 1},
        {"39 bits read their first 32",
         {0x02, 0x01, 0x00, 0x00, 0x00, 0x7F},
         0,
         field(0, 13, 3, 0, 0x7FFFFFFF),
         1},
        {"40 bits read 0", {0x02, 0x01, 0x00, 0x00, 0x00, 0x00}, 0, field(0, 8, 5, 0, 255), 0},
        {"bits past the report are 0", {0x02, 0x2C}, 0, field(0, 16, 1, 0, 65535), 44},
        {"field wholly past the report", {0x02}, 40, field(0, 16, 1, 0, 65535), 0},
        {"32 bits above the maximum are signed",
         {0x02, 0xFE, 0xFF, 0xFF, 0xFF},
         0,
         field(0, 32, 1, 0, 1000),
         -2},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(report_field_value(c.report, c.bit_offset, c.element), c.value);
    }
}

}  // namespace
}  // namespace valmon::hid
