/*
 * Checks the pure helpers that shape hidraw report bytes, with no device involved. The tests cover
 * whether a parsed descriptor declares report ids, how a raw read gains its id byte, and how
 * request buffers and read probe sizes are built. They also check that delivering a report into a
 * caller's span never writes past it.
 */
#include "platform/hid/hidraw_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hid/descriptor_parser.h"

namespace valmon::hid {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses a descriptor, or records a failed expectation and returns no elements, so a broken
// fixture fails the test instead of crashing on value().
std::vector<Element> parse(const Bytes& descriptor) {
    auto elements = parse_report_descriptor(descriptor);
    EXPECT_TRUE(elements) << elements.error();
    return elements ? std::move(elements).value() : std::vector<Element>{};
}

TEST(hidraw_report, ReportIdsDeclared) {
    // UPS collection, one 8-bit feature field; the second declares report id 3 first.
    const Bytes unnumbered = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30,
                              0x75, 0x08, 0x95, 0x01, 0xB1, 0x02, 0xC0};
    // Editing a copy keeps the two descriptors identical apart from the id declaration, so the
    // test turns on that one difference.
    Bytes numbered = unnumbered;
    numbered.insert(numbered.begin() + 6, {0x85, 0x03});
    EXPECT_FALSE(uses_report_ids(parse(unnumbered)));
    EXPECT_TRUE(uses_report_ids(parse(numbered)));
    // An empty element list counts as unnumbered.
    EXPECT_FALSE(uses_report_ids({}));
}

TEST(hidraw_report, InputReportsGetTheirIdByte) {
    struct Case {
        const char* name;
        Bytes read;
        bool numbered;
        Bytes report;
    };
    // Unnumbered reads gain a leading 0 even when empty or already starting with 0. Numbered reads
    // pass through unchanged, so the first data byte is never taken for an id.
    const Case cases[] = {
        {"numbered: the id is already there", {0x02, 0x64, 0x00}, true, {0x02, 0x64, 0x00}},
        {"unnumbered: id 0 goes in front", {0x64, 0x00}, false, {0x00, 0x64, 0x00}},
        {"unnumbered data starting with 0", {0x00, 0x05}, false, {0x00, 0x00, 0x05}},
        {"numbered, nothing read", {}, true, {}},
        {"unnumbered, nothing read", {}, false, {0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(input_report_from_read(c.read, c.numbered), c.report);
    }
}

TEST(hidraw_report, RequestBuffersHoldTheId) {
    // The length is the whole buffer including the id byte, as 7 with 4 gives four bytes. A length
    // of 0 still yields the id byte alone.
    EXPECT_EQ(report_request_buffer(7, 4), (Bytes{0x07, 0, 0, 0}));
    EXPECT_EQ(report_request_buffer(0, 2), (Bytes{0x00, 0}));
    EXPECT_EQ(report_request_buffer(9, 0), (Bytes{0x09}));
}

TEST(hidraw_report, ProbeOneByteBeyondTheRoom) {
    // Room plus one, capped at 4096: 64 gives 65, 4095 gives 4096, and 4096 or more stays at 4096.
    EXPECT_EQ(probe_size(1), 2u);
    EXPECT_EQ(probe_size(64), 65u);
    EXPECT_EQ(probe_size(4095), 4096u);
    EXPECT_EQ(probe_size(4096), 4096u);
    EXPECT_EQ(probe_size(1u << 20), 4096u);
}

TEST(hidraw_report, DeliverNeverWritesPastTheBuffer) {
    struct Case {
        const char* name;
        Bytes report;
        std::size_t room;
        bool ok;
    };
    // An empty report fails like an overlong one. Success returns the report's length and copies
    // only that many bytes.
    const Case cases[] = {
        {"fits with room to spare", {0x01, 0x02}, 4, true},
        {"fits exactly", {0x01, 0x02, 0x03}, 3, true},
        {"one byte too long", {0x01, 0x02, 0x03, 0x04}, 3, false},
        {"empty report", {}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A guard byte after the caller's room shows any overrun.
        Bytes out(c.room + 1, 0xEE);
        // Only the first room bytes are passed, so out.back() lies outside the span and must still
        // be 0xEE in every case.
        const IoResult result = deliver_report(c.report, std::span(out).first(c.room));
        ASSERT_EQ(result.ok(), c.ok);
        EXPECT_EQ(out.back(), 0xEE);
        if (c.ok) {
            EXPECT_EQ(result.length(), c.report.size());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + c.report.size()), c.report);
        } else {
            EXPECT_EQ(result.error(), IoError::failed);
        }
    }
}

}  // namespace
}  // namespace valmon::hid
