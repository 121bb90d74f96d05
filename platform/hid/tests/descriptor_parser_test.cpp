/*
 * Checks that parse_report_descriptor turns raw HID report descriptor bytes into a flat list of
 * Elements, both collections and data fields, with the right global values, usages, flags, parents
 * and bit offsets. It also checks that malformed or oversized descriptors are refused with a
 * readable message, and that the report_size, max_report_size and is_ups helpers read that list
 * correctly. Most tests are tables of named cases run under SCOPED_TRACE, so a failure names its
 * case. Layout checks reduce elements to Field records with fields_of, which drops collections.
 * The helpers parse_ok and repeated build inputs and keep a failed parse from stopping the rest of
 * a test.
 */
#include "platform/hid/descriptor_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/hid/device_usage.h"
#include "platform/hid/report_size.h"

namespace valmon::hid {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses a descriptor that is expected to be valid. EXPECT_TRUE records a failure with the
// parser's message but lets the test go on. On failure an empty vector is returned, so the
// callers' size assertions fail cleanly instead of reading the value of an error Result.
std::vector<Element> parse_ok(const Bytes& descriptor) {
    Result<std::vector<Element>> result = parse_report_descriptor(descriptor);
    EXPECT_TRUE(result.ok()) << result.error();
    // The value is moved out of the rvalue Result rather than copied.
    return result.ok() ? std::move(result).value() : std::vector<Element>{};
}

// Where a field sits: enough to see that offsets add up.
struct Field {
    // Holds only the layout-relevant part of an Element. The defaulted operator== lets whole
    // vectors of Fields be compared with one EXPECT_EQ.
    ElementKind kind;
    std::uint16_t page;
    std::uint16_t usage;
    std::uint8_t report_id;
    std::uint32_t bit_offset;
    std::uint32_t report_size;
    std::uint32_t report_count;
    friend bool operator==(const Field&, const Field&) = default;
};

// Lets gtest print a Field when vectors differ. Page and usage are printed in hex, then std::dec
// restores decimal for the id and the sizes.
std::ostream& operator<<(std::ostream& os, const Field& f) {
    return os << "{kind " << static_cast<int>(f.kind) << ", " << std::hex << f.page << ":"
              << f.usage << std::dec << ", id " << int{f.report_id} << ", offset " << f.bit_offset
              << ", size " << f.report_size << ", count " << f.report_count << "}";
}

std::vector<Field> fields_of(const std::vector<Element>& elements) {
    std::vector<Field> out;
    for (const Element& e : elements) {
        // Collections carry no bits, so they are skipped. The expected Field lists therefore name
        // data fields only, in descriptor order.
        if (!e.is_collection()) {
            out.push_back({e.kind, e.usage_page, e.usage, e.report_id, e.bit_offset, e.report_size,
                           e.report_count});
        }
    }
    return out;
}

// Short aliases keep the expected-Field tables on one line per field.
constexpr auto kIn = ElementKind::input;
constexpr auto kOut = ElementKind::output;
constexpr auto kFeat = ElementKind::feature;

// One case for the global-number table. Every descriptor must yield exactly one element, and any
// global it does not set must read back as 0.
struct LimitsCase {
    const char* name;
    Bytes descriptor;  // one feature item, 8 bits
    std::int64_t logical_minimum, logical_maximum, physical_minimum, physical_maximum;
    std::uint32_t unit;
    std::int32_t unit_exponent;
};

TEST(hid_parser, GlobalNumbersAreReadAsDevicesMeanThem) {
    const LimitsCase cases[] = {
        {"one-byte maximum with minimum 0 is unsigned",
         {0x15, 0x00, 0x25, 0xFF, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         255,
         0,
         0,
         0,
         0},
        {"maximum before its minimum",
         {0x25, 0xFF, 0x15, 0x00, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         255,
         0,
         0,
         0,
         0},
        {"negative minimum makes the maximum signed",
         {0x15, 0x80, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         -128,
         127,
         0,
         0,
         0,
         0},
        {"two-byte maximum 0x00FF with negative minimum",
         {0x15, 0xFF, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         -1,
         255,
         0,
         0,
         0,
         0},
        {"four-byte unsigned maximum",
         {0x17, 0, 0, 0, 0, 0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         4294967295,
         0,
         0,
         0,
         0},
        {"sixteen-bit signed range",
         {0x16, 0x00, 0x80, 0x26, 0xFF, 0x7F, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         -32768,
         32767,
         0,
         0,
         0,
         0},
        {"physical range, maximum unsigned",
         {0x35, 0x00, 0x45, 0xFF, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         0,
         0,
         255,
         0,
         0},
        {"physical minutes as seconds",
         {0x25, 0x0A, 0x35, 0x00, 0x46, 0x58, 0x02, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         10,
         0,
         600,
         0,
         0},
        {"zero-size items are 0",
         {0x14, 0x24, 0x34, 0x44, 0x54, 0x64, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         0,
         0,
         0,
         0,
         0},
        {"exponent nibble 0x0E is -2",
         {0x55, 0x0E, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         0,
         0,
         0,
         0,
         -2},
        {"exponent nibble 0x08 is -8",
         {0x55, 0x08, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         0,
         0,
         0,
         0,
         -8},
        {"exponent 7 stays 7", {0x55, 0x07, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02}, 0, 0, 0, 0, 0, 7},
        {"exponent byte 0xFE is -2",
         {0x55, 0xFE, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         0,
         0,
         0,
         0,
         -2},
        {"exponent two bytes 0xFFFD is -3",
         {0x56, 0xFD, 0xFF, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         0,
         0,
         0,
         0,
         -3},
        {"unit volt",
         {0x67, 0x21, 0xD1, 0xF0, 0x00, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         0,
         0,
         0,
         0xF0D121,
         0},
        {"unit read unsigned",
         {0x65, 0xF1, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         0,
         0,
         0,
         0,
         0xF1,
         0},
    };
    // The expected values show how signedness is chosen. A one-byte maximum 0xFF reads as 255 when
    // the minimum is not negative, whichever order the two items come in, but a negative minimum
    // makes 0x7F read as 127 and 0x80 read as -128. The exponent cases show that a one-byte
    // exponent below 0x10 is read as a signed 4-bit nibble, so 0x0E gives -2, 0x08 gives -8 and
    // 0x07 stays 7. Wider exponent bytes are sign-extended whole, so 0xFE gives -2 and 0xFFFD
    // gives -3.
    for (const LimitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Element> elements = parse_ok(c.descriptor);
        // A hard stop, because elements[0] below would be out of range if the parse produced
        // nothing.
        ASSERT_EQ(elements.size(), 1u);
        const Element& e = elements[0];
        EXPECT_EQ(e.logical_minimum, c.logical_minimum);
        EXPECT_EQ(e.logical_maximum, c.logical_maximum);
        EXPECT_EQ(e.physical_minimum, c.physical_minimum);
        EXPECT_EQ(e.physical_maximum, c.physical_maximum);
        EXPECT_EQ(e.unit, c.unit);
        EXPECT_EQ(e.unit_exponent, c.unit_exponent);
    }
}

// Global items such as report id, logical range and exponent stay in force across main items until
// changed. Pop brings back the whole set saved by the matching Push.
TEST(hid_parser, GlobalsPersistAcrossMainItemsAndPopRestoresThem) {
    const Bytes descriptor = {
        0x85, 0x01, 0x15, 0x00, 0x25, 0x64, 0x55, 0x0E, 0x75, 0x08, 0x95, 0x01,  //
        0x09, 0x30, 0xB1, 0x02,                          // id 1, 8 bits, 0..100, exponent -2
        0xA4,                                            // Push
        0x85, 0x02, 0x75, 0x10, 0x25, 0x0A, 0x55, 0x00,  //
        0x09, 0x31, 0xB1, 0x02,                          // id 2, 16 bits, 0..10
        0xB4,                                            // Pop
        0x09, 0x32, 0xB1, 0x02,                          // back to id 1, 8 bits, 0..100, -2
    };
    const std::vector<Element> e = parse_ok(descriptor);
    ASSERT_EQ(e.size(), 3u);
    // The third field sits at offset 8 because feature report 1 already holds 8 bits from the
    // first field. The second field starts at 0 because report id 2 is a separate report.
    EXPECT_EQ(fields_of(e), (std::vector<Field>{{kFeat, 0, 0x30, 1, 0, 8, 1},
                                                {kFeat, 0, 0x31, 2, 0, 16, 1},
                                                {kFeat, 0, 0x32, 1, 8, 8, 1}}));
    EXPECT_EQ(e[1].logical_maximum, 10);
    EXPECT_EQ(e[1].unit_exponent, 0);
    EXPECT_EQ(e[2].logical_maximum, 100);
    EXPECT_EQ(e[2].unit_exponent, -2);
}

// A named descriptor together with every data field it should produce, in order.
struct LayoutCase {
    const char* name;
    Bytes descriptor;
    std::vector<Field> fields;
};

// Worked offsets: in the "local items are cleared" case the padding takes 3 × 8 = 24 bits after
// the first 8, so the next field starts at 8 + 24 = 32. In "last usage takes the remaining items",
// five 2-bit items and two usages give the first usage 1 item at offset 0 and the last usage the
// other 4 items at offset 2. In the final case each (report type, id) pair keeps its own running
// offset, even across a collection: feature id 1 resumes at 8, while input id 1 and output id 1
// each start at 0.
TEST(hid_parser, UsagesAndOffsets) {
    const LayoutCase cases[] = {
        {"two-byte usage takes the usage page",
         {0x05, 0x85, 0x0A, 0x66, 0x00, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         {{kFeat, 0x85, 0x66, 0, 0, 8, 1}}},
        {"four-byte usage carries its own page",
         {0x05, 0x84, 0x0B, 0x66, 0x00, 0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         {{kFeat, 0x85, 0x66, 0, 0, 8, 1}}},
        {"usage page after its usage",
         {0x09, 0x66, 0x05, 0x85, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         {{kFeat, 0x85, 0x66, 0, 0, 8, 1}}},
        {"usages of two pages in one item",
         {0x05, 0x84, 0x09, 0x30, 0x05, 0x85, 0x09, 0x66, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02},
         {{kFeat, 0x84, 0x30, 0, 0, 8, 1}, {kFeat, 0x85, 0x66, 0, 8, 8, 1}}},
        {"usage range",
         {0x05, 0x85, 0x19, 0x44, 0x29, 0x46, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02},
         {{kIn, 0x85, 0x44, 0, 0, 1, 1},
          {kIn, 0x85, 0x45, 0, 1, 1, 1},
          {kIn, 0x85, 0x46, 0, 2, 1, 1}}},
        {"last usage takes the remaining items as one element",
         {0x05, 0x85, 0x09, 0xD0, 0x09, 0x44, 0x75, 0x02, 0x95, 0x05, 0x81, 0x02},
         {{kIn, 0x85, 0xD0, 0, 0, 2, 1}, {kIn, 0x85, 0x44, 0, 2, 2, 4}}},
        {"usages beyond the report count are ignored",
         {0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x75, 0x08, 0x95, 0x02, 0x91, 0x02},
         {{kOut, 0, 0x30, 0, 0, 8, 1}, {kOut, 0, 0x31, 0, 8, 8, 1}}},
        {"local items are cleared after each main item, padding is 0:0",
         {0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02, 0x95, 0x03, 0xB1, 0x03, 0x09, 0x31, 0x95,
          0x01, 0xB1, 0x02},
         {{kFeat, 0, 0x30, 0, 0, 8, 1}, {kFeat, 0, 0, 0, 8, 8, 3}, {kFeat, 0, 0x31, 0, 32, 8, 1}}},
        {"constant item with a usage is an element",
         {0x09, 0x40, 0x75, 0x10, 0x95, 0x01, 0xB1, 0x03},
         {{kFeat, 0, 0x40, 0, 0, 16, 1}}},
        {"array item is one element with its first usage",
         {0x05, 0x07, 0x19, 0x00, 0x29, 0xFF, 0x75, 0x08, 0x95, 0x06, 0x81, 0x00},
         {{kIn, 0x07, 0x00, 0, 0, 8, 6}}},
        {"delimiter set counts its first usage",
         {0xA9, 0x01, 0x09, 0x30, 0x09, 0x31, 0xA9, 0x00, 0x09, 0x32, 0x75, 0x08, 0x95, 0x02, 0xB1,
          0x02},
         {{kFeat, 0, 0x30, 0, 0, 8, 1}, {kFeat, 0, 0x32, 0, 8, 8, 1}}},
        {"string, designator and long items are accepted",
         {0x79, 0x01, 0x39, 0x02, 0x89, 0x01, 0x99, 0x02, 0xFE, 0x02, 0x10,
          0xAA, 0xBB, 0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         {{kFeat, 0, 0x30, 0, 0, 8, 1}}},
        {"vendor page is kept",
         {0x06, 0x01, 0xFF, 0x09, 0x43, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         {{kFeat, 0xFF01, 0x43, 0, 0, 8, 1}}},
        {"zero-bit items give no element and take no room",
         {0x09, 0x30, 0x75, 0x08, 0x95, 0x00, 0xB1, 0x02, 0x09, 0x31, 0x95, 0x01, 0xB1, 0x02},
         {{kFeat, 0, 0x31, 0, 0, 8, 1}}},
        {"offsets run per report type and id through the whole descriptor",
         {0x75, 0x08, 0x95, 0x01,                                      //
          0x85, 0x01, 0x09, 0x30, 0xB1, 0x02, 0x09, 0x31, 0x81, 0x02,  //
          0x85, 0x02, 0x09, 0x32, 0xB1, 0x02,                          //
          0xA1, 0x02, 0x85, 0x01, 0x09, 0x33, 0xB1, 0x02, 0x09, 0x34, 0x91, 0x02, 0xC0},
         {{kFeat, 0, 0x30, 1, 0, 8, 1},
          {kIn, 0, 0x31, 1, 0, 8, 1},
          {kFeat, 0, 0x32, 2, 0, 8, 1},
          {kFeat, 0, 0x33, 1, 8, 8, 1},
          {kOut, 0, 0x34, 1, 0, 8, 1}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fields_of(parse_ok(c.descriptor)), c.fields);
    }
}

// Flags are taken from each main item's own data, per element. The second element does not inherit
// kConstant from the first.
TEST(hid_parser, FlagsAreKeptPerElement) {
    const Bytes descriptor = {0x75, 0x08, 0x95, 0x01, 0x09, 0x30,
                              0xB1, 0xA3, 0x09, 0x31, 0x81, 0x46};
    const std::vector<Element> e = parse_ok(descriptor);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].has(kConstant));
    EXPECT_TRUE(e[0].has(kVariable));
    EXPECT_TRUE(e[0].has(kVolatile));
    EXPECT_FALSE(e[0].has(kRelative));
    EXPECT_FALSE(e[1].has(kConstant));
    EXPECT_TRUE(e[1].has(kRelative));
    EXPECT_TRUE(e[1].has(kNullState));
}

// Collections are elements too, listed where they open. parent holds the index of the enclosing
// collection, and nullopt marks a top-level collection. Element [4] is at bit offset 1 because [3]
// already used 1 bit of the same input report. A collection type outside the named enumerators,
// here 0x80, is kept as the raw value.
TEST(hid_parser, CollectionsChainTheirElements) {
    const Bytes descriptor = {
        0x05, 0x84, 0x09, 0x04, 0xA1, 0x01,                          // [0] UPS, application
        0x09, 0x24, 0xA1, 0x02,                                      // [1] PowerSummary, logical
        0x09, 0x02, 0xA1, 0x00,                                      // [2] PresentStatus, physical
        0x05, 0x85, 0x09, 0xD0, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02,  // [3]
        0xC0,                                                        //
        0x09, 0x66, 0x75, 0x07, 0x81, 0x02,                          // [4] back in PowerSummary
        0xC0, 0xC0,                                                  //
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x80,  // [5] second top level, vendor type
        0xC0,
    };
    const std::vector<Element> e = parse_ok(descriptor);
    ASSERT_EQ(e.size(), 6u);
    EXPECT_TRUE(e[0].is_collection());
    EXPECT_EQ(e[0].collection_type, CollectionType::application);
    EXPECT_EQ(e[0].usage_page, 0x84);
    EXPECT_EQ(e[0].usage, 0x04);
    EXPECT_EQ(e[0].parent, std::nullopt);
    EXPECT_EQ(e[1].collection_type, CollectionType::logical);
    EXPECT_EQ(e[1].usage, 0x24);
    EXPECT_EQ(e[1].parent, 0u);
    EXPECT_EQ(e[2].collection_type, CollectionType::physical);
    EXPECT_EQ(e[2].parent, 1u);
    EXPECT_EQ(e[3].parent, 2u);
    EXPECT_EQ(e[4].parent, 1u);
    EXPECT_EQ(e[4].bit_offset, 1u);
    EXPECT_EQ(e[5].collection_type, static_cast<CollectionType>(0x80));
    EXPECT_EQ(e[5].usage_page, 0xFF00);
    EXPECT_EQ(e[5].parent, std::nullopt);
}

// Data fields outside any collection also get a nullopt parent.
TEST(hid_parser, ItemsOutsideCollectionsHaveNoParent) {
    const std::vector<Element> e = parse_ok({0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02});
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].parent, std::nullopt);
}

// An empty byte vector is a valid descriptor and yields no elements.
TEST(hid_parser, EmptyDescriptorHasNoElements) {
    EXPECT_TRUE(parse_ok(Bytes{}).empty());
}

// One case for the refusal table. error only has to appear somewhere in the parser's message.
struct ErrorCase {
    const char* name;
    Bytes descriptor;
    const char* error;
};

// Concatenates unit times over, then appends tail. The depth tests use it to build long Push or
// Collection runs with their closing bytes.
Bytes repeated(const Bytes& unit, std::size_t times, const Bytes& tail = {}) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) {
        out.insert(out.end(), unit.begin(), unit.end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Messages are matched by substring, so they may carry extra detail. For "pop without push", the
// Push at byte 0 and the Pop at byte 1 balance, so the Pop at byte 2 is the one reported. For
// "item without its data", the item starting at byte 2 has no data byte after it. The depth and
// size cases use one more than each limit constant, and LimitsAreInclusive checks the limit
// itself.
TEST(hid_parser, MalformedDescriptorsAreRefused) {
    const ErrorCase cases[] = {
        {"item without its data", {0x75, 0x08, 0x95}, "truncated item at byte 2"},
        {"two-byte data cut short", {0x26, 0xFF}, "truncated item at byte 0"},
        {"long item cut short", {0xFE, 0x05, 0x10, 0x01}, "truncated item at byte 0"},
        {"end collection without collection", {0xC0}, "end collection without collection"},
        {"collection never closed", {0x09, 0x04, 0xA1, 0x01}, "collection not closed"},
        {"pop without push", {0xA4, 0xB4, 0xB4}, "pop without push at byte 2"},
        {"push too deep", repeated({0xA4}, kMaxPushDepth + 1), "push too deep"},
        {"collections too deep", repeated({0xA1, 0x00}, kMaxCollectionDepth + 1),
         "collections nested too deep"},
        {"usage range upside down",
         {0x19, 0x05, 0x29, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02},
         "usage minimum above usage maximum"},
        {"usage range across pages",
         {0x1B, 0x01, 0x00, 0x84, 0x00, 0x2B, 0x02, 0x00, 0x85, 0x00},
         "usage range spans usage pages"},
        {"report id 0", {0x85, 0x00}, "report id out of range"},
        {"report id above 255", {0x86, 0x00, 0x01}, "report id out of range"},
        {"usage page above 16 bits", {0x07, 0x00, 0x00, 0x01, 0x00}, "usage page out of range"},
        {"nested delimiter", {0xA9, 0x01, 0xA9, 0x01}, "nested delimiter"},
        {"delimiter close without open", {0xA9, 0x00}, "delimiter close without open"},
        {"delimiter open at main item",
         {0xA9, 0x01, 0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02},
         "delimiter set not closed"},
        {"report longer than 4096 bytes",
         {0x75, 0x20, 0x96, 0x00, 0x04, 0x81, 0x03},
         "report longer than 4096 bytes"},
        {"more elements than allowed",
         {0x1A, 0x00, 0x00, 0x2A, 0xFF, 0xFF, 0x75, 0x01, 0x96, 0x30, 0x75, 0x81, 0x02},
         "more than 2048 elements"},
        {"descriptor too long", Bytes(kMaxDescriptorSize + 1, 0x00), "descriptor longer than"},
    };
    // Each case must fail. The parser's full message is streamed on mismatch to show what was said
    // instead.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::vector<Element>> result = parse_report_descriptor(c.descriptor);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
}

// Each limit is accepted at exactly its value. The collection case closes all kMaxCollectionDepth
// levels with the same number of end-collection bytes, so nothing is left open.
TEST(hid_parser, LimitsAreInclusive) {
    EXPECT_TRUE(parse_report_descriptor(repeated({0xA4}, kMaxPushDepth)).ok());
    EXPECT_TRUE(parse_report_descriptor(
                    repeated({0xA1, 0x00}, kMaxCollectionDepth, Bytes(kMaxCollectionDepth, 0xC0)))
                    .ok());
    // 4095 data bytes and the id byte.
    EXPECT_TRUE(parse_report_descriptor(Bytes{0x75, 0x08, 0x96, 0xFF, 0x0F, 0x81, 0x03}).ok());
    Bytes long_one(kMaxDescriptorSize, 0x00);  // 0x00 is a zero-size main item of no meaning
    EXPECT_TRUE(parse_report_descriptor(long_one).ok());
}

// Expected byte length of one report, looked up by type and id.
struct SizeCase {
    ReportType type;
    std::uint8_t report_id;
    std::size_t bytes;
};

// report_size rounds bits up to whole bytes and adds one id byte. Feature 1 has 8 + 1 = 9 bits,
// which is 2 bytes, plus the id gives 3. Feature 2 has 16 × 3 = 48 bits, which is 6 bytes + 1 = 7.
// Input 2 has 4 bits, which rounds up to 1 byte + 1 = 2. A type and id with no fields gives 0.
TEST(hid_parser, ReportSizesCountTheIdByteAndRoundUp) {
    const Bytes descriptor = {
        0x75, 0x08, 0x95, 0x01,                          //
        0x85, 0x01, 0x09, 0x30, 0xB1, 0x02,              // feature 1: 8 bits
        0x75, 0x01, 0x09, 0x31, 0xB1, 0x02,              // feature 1: +1 bit
        0x85, 0x02, 0x75, 0x10, 0x95, 0x03, 0xB1, 0x02,  // feature 2: 48 bits
        0x75, 0x04, 0x95, 0x01, 0x81, 0x02,              // input 2: 4 bits
    };
    const std::vector<Element> e = parse_ok(descriptor);
    const SizeCase cases[] = {
        {ReportType::feature, 1, 3}, {ReportType::feature, 2, 7}, {ReportType::input, 2, 2},
        {ReportType::input, 1, 0},   {ReportType::output, 2, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " id " << int(c.report_id));
        EXPECT_EQ(report_size(e, c.type, c.report_id), c.bytes);
    }
    // max_report_size is the largest report_size over all ids of that type, and 0 when the type
    // has no fields.
    EXPECT_EQ(max_report_size(e, ReportType::feature), 7u);
    EXPECT_EQ(max_report_size(e, ReportType::input), 2u);
    EXPECT_EQ(max_report_size(e, ReportType::output), 0u);
}

// A descriptor without a Report ID item uses id 0. Its fields keep the same bit offsets, and
// report_size still counts the leading byte: two 8-bit fields give 2 + 1 = 3 with or without id 7.
TEST(hid_parser, WithoutReportIdsTheLayoutIsTheSameBehindByteZero) {
    const Bytes fields = {0x75, 0x08, 0x95, 0x01, 0x09, 0x30, 0xB1, 0x02, 0x09, 0x31, 0xB1, 0x02};
    Bytes with_id = {0x85, 0x07};
    with_id.insert(with_id.end(), fields.begin(), fields.end());
    const std::vector<Element> plain = parse_ok(fields);
    const std::vector<Element> numbered = parse_ok(with_id);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(numbered.size(), 2u);
    EXPECT_EQ(plain[1].report_id, 0);
    EXPECT_EQ(numbered[1].report_id, 7);
    EXPECT_EQ(plain[1].bit_offset, numbered[1].bit_offset);
    EXPECT_EQ(report_size(plain, ReportType::feature, 0), 3u);
    EXPECT_EQ(report_size(numbered, ReportType::feature, 7), 3u);
}

// One descriptor with the expected is_ups answer.
struct UpsCase {
    const char* name;
    Bytes descriptor;
    bool ups;
};

// The cases expect true only when the first top-level collection is an application collection with
// usage 0x84:0x04. The page may come from a Usage Page item or from a four-byte usage. A physical
// collection, a nested collection, a second top-level collection, or no collection at all each
// give false.
TEST(hid_parser, UpsIsTheFirstTopLevelApplicationCollection) {
    const UpsCase cases[] = {
        {"UPS application", {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0xC0}, true},
        {"UPS usage in a four-byte usage", {0x0B, 0x04, 0x00, 0x84, 0x00, 0xA1, 0x01, 0xC0}, true},
        {"power supply, not UPS", {0x05, 0x84, 0x09, 0x05, 0xA1, 0x01, 0xC0}, false},
        {"UPS usage on a physical collection", {0x05, 0x84, 0x09, 0x04, 0xA1, 0x00, 0xC0}, false},
        {"UPS only as the second top level",
         {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0, 0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0xC0},
         false},
        {"nested UPS does not count",
         {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0xC0, 0xC0},
         false},
        {"no collection", {0x09, 0x04, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02}, false},
    };
    for (const UpsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_ups(parse_ok(c.descriptor)), c.ups);
    }
}

}  // namespace
}  // namespace valmon::hid
