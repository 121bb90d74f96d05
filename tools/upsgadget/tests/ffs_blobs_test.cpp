#include "tools/upsgadget/ffs_blobs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>

namespace valmon::upsgadget {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A report descriptor longer than 256 bytes: the legacy gadget interface could not serve it.
TEST(FfsBlobsTest, DescriptorsCarryTheReportDescriptorLength) {
    const auto blob = ffs_descriptors(349, 1);
    ASSERT_TRUE(blob) << blob.error();
    const std::vector<std::uint8_t>& b = blob.value();
    ASSERT_EQ(b.size(), 20u + 2 * 25);
    EXPECT_EQ(le32(b, 0), 3u);        // v2 magic
    EXPECT_EQ(le32(b, 4), b.size());  // length
    EXPECT_EQ(le32(b, 8), 1u | 2u);   // full and high speed
    EXPECT_EQ(le32(b, 12), 3u);       // full-speed descriptors
    EXPECT_EQ(le32(b, 16), 3u);       // high-speed descriptors
    const std::span<const std::uint8_t> full(b.data() + 20, 25);
    const std::span<const std::uint8_t> high(b.data() + 45, 25);
    // interface: one endpoint, class HID, no boot subclass or protocol, iInterface 1
    EXPECT_THAT(full.subspan(0, 9), ElementsAre(9, 4, 0, 0, 1, 3, 0, 0, 1));
    // HID 1.11, one report descriptor of 349 (0x015D) bytes
    EXPECT_THAT(full.subspan(9, 9), ElementsAre(9, 0x21, 0x11, 0x01, 0, 1, 0x22, 0x5D, 0x01));
    // interrupt IN, 64-byte packets
    EXPECT_THAT(full.subspan(18, 6), ElementsAre(7, 5, 0x81, 3, 64, 0));
    EXPECT_THAT(high.subspan(0, 24), ElementsAreArray(full.subspan(0, 24)));
    EXPECT_LT(high[24], 16);  // a high-speed interval is an exponent
}

TEST(FfsBlobsTest, ReportDescriptorTooLongForItsLengthField) {
    EXPECT_FALSE(ffs_descriptors(0x10000, 0));
    EXPECT_TRUE(ffs_descriptors(0xFFFF, 0));
}

TEST(FfsBlobsTest, StringsInUsEnglish) {
    const std::vector<std::string> strings = {"", "FW 2"};
    const auto b = ffs_strings(strings);
    EXPECT_THAT(b, ElementsAre(2, 0, 0, 0,   // magic
                               24, 0, 0, 0,  // length
                               2, 0, 0, 0,   // strings
                               1, 0, 0, 0,   // languages
                               0x09, 0x04,   // en-US
                               0,            // ""
                               'F', 'W', ' ', '2', 0));
    EXPECT_THAT(ffs_strings({}), ElementsAre(2, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

}  // namespace
}  // namespace valmon::upsgadget
