/*
 * Tests loading a simulated UPS from a JSON profile and the simulator built from it. A profile
 * gives a hex descriptor, USB ids, optional strings, raw report bytes, and values keyed by usage
 * path. Parsing checks each part against the parsed descriptor and folds reports and values into
 * the initial report bytes. SimUps then answers string descriptor requests, and accepts writes
 * only of the descriptor's length with a known id.
 */
#include "platform/hid/sim_profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hid/sim_ups.h"
#include "platform/hid/usage_path.h"

namespace valmon::hid {
namespace {

using ::testing::HasSubstr;

// UPS > PowerSummary: feature report 3 with two 16-bit delays (-1..32767), input report 1 with
// an 8-bit capacity (0..100).
const std::string kDescriptor =
    "05 84 09 04 a1 01 09 24 a1 00 85 03 09 56 09 57 15 ff 26 ff 7f 75 10 95 02 b1 02"
    " 85 01 05 85 09 66 15 00 25 64 75 08 95 01 81 02 c0 c0";

// Wraps extra into a minimal valid profile just before the closing brace, so extra must begin with
// a comma.
std::string profile(const std::string& extra) {
    return R"({"descriptor": ")" + kDescriptor + R"(", "vendor_id": 1, "product_id": 2)" + extra +
           "}";
}

TEST(SimProfileTest, ReportsAndValuesMakeTheInitialState) {
    const auto loaded = parse_sim_profile(profile(R"(,
        "version_number": 256, "location_id": 4294967295,
        "strings": {"1": "Ünïcode 🔋"},
        "reports": {"feature": {"3": "03 2c01 ffff"}},
        "values": {"0x84:0x04/0x84:0x24/0x84:0x57": 90, "0x84:0x04/0x84:0x24/0x85:0x66": 77})"));
    ASSERT_TRUE(loaded) << loaded.error();
    const SimProfile& p = loaded.value();
    // Compared in field order: vendor, product, version, location; 4294967295 fills the 32-bit
    // location.
    EXPECT_EQ(p.properties, (DeviceProperties{1, 2, 256, 0xFFFFFFFF}));
    // Report 3 starts as 03 2c01 ffff. The value 90 then overwrites the second delay little-endian
    // as 5A 00. Input report 1 has no raw bytes, so it is id 01 followed by capacity 77.
    EXPECT_EQ(p.reports.at({ReportType::feature, 3}),
              (std::vector<std::uint8_t>{0x03, 0x2C, 0x01, 0x5A, 0x00}));
    EXPECT_EQ(p.reports.at({ReportType::input, 1}), (std::vector<std::uint8_t>{0x01, 77}));

    // Strings come back as UTF-16, a surrogate pair for the emoji.
    SimUps ups(p);
    std::vector<std::uint8_t> buffer(64);
    const IoResult result = ups.control_in(0x80, 6, 0x0301, 0x0409, buffer);
    ASSERT_TRUE(result);
    // The text has 9 characters, 8 of them one UTF-16 unit and the emoji two, so 10 units: 2
    // header bytes plus 20.
    EXPECT_EQ(result.length(), 2u + 2 * 10);
    EXPECT_EQ(buffer[2], 0xDC);   // Ü
    // Bytes 18 and 19 hold unit 8, (18 - 2) / 2, the emoji's first unit.
    EXPECT_EQ(buffer[18], 0x3D);  // high surrogate D83D, low byte first
    EXPECT_EQ(buffer[19], 0xD8);
}

TEST(SimProfileTest, ProblemsAreRefusedWithTheirReason) {
    struct Case {
        std::string json;
        std::string reason;
    };
    // 127 characters is more than a string entry may hold.
    const std::string long_text(127, 'x');
    // Each bad profile must fail with the given text inside its error. Cases include ids above
    // 65535, string indices 0 and 256, report id 300, reports missing from the descriptor, wrong
    // lengths and id bytes, and values out of the 8-bit field's reach in either direction.
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[1]", "must be a JSON object"},
        {R"({"vendor_id": 1, "product_id": 2})", "\"descriptor\""},
        {R"({"descriptor": "05 8", "vendor_id": 1, "product_id": 2})", "not hex"},
        {R"({"descriptor": "zz", "vendor_id": 1, "product_id": 2})", "not hex"},
        {R"({"descriptor": "c0", "vendor_id": 1, "product_id": 2})", "refused"},
        {R"({"descriptor": ")" + kDescriptor + R"(", "vendor_id": 65536, "product_id": 2})",
         "\"vendor_id\""},
        {R"({"descriptor": ")" + kDescriptor + R"(", "vendor_id": "1", "product_id": 2})",
         "\"vendor_id\""},
        {R"({"descriptor": ")" + kDescriptor + R"(", "vendor_id": 1})", "\"product_id\""},
        {profile(R"(, "version_number": -1)"), "\"version_number\""},
        {profile(R"(, "colour": "grey")"), "unknown key \"colour\""},
        {profile(R"(, "strings": {"0": "x"})"), "string index \"0\""},
        {profile(R"(, "strings": {"256": "x"})"), "string index \"256\""},
        {profile(R"(, "strings": {"1": 5})"), "string 1 must be"},
        {profile(R"(, "strings": {"1": ")" + long_text + R"("})"), "string 1 must be"},
        {profile(R"(, "reports": {"output": {}})"), "not \"output\""},
        {profile(R"(, "reports": {"feature": {"x": "03"}})"), "report id \"x\""},
        {profile(R"(, "reports": {"feature": {"300": "03"}})"), "report id \"300\""},
        {profile(R"(, "reports": {"feature": {"9": "09"}})"), "feature report 9 is not in"},
        {profile(R"(, "reports": {"input": {"3": "03 0000 0000"}})"), "input report 3 is not in"},
        {profile(R"(, "reports": {"feature": {"3": "03 2c01"}})"), "has 3 bytes, the descriptor 5"},
        {profile(R"(, "reports": {"feature": {"3": "04 2c01 ffff"}})"), "its id byte"},
        {profile(R"(, "reports": {"feature": {"3": "03 2c01 fffg"}})"), "must be hex bytes"},
        {profile(R"(, "values": {"0x84:0x04/0x85:0x66": 1})"), "no input or feature element"},
        {profile(R"(, "values": {"0x84:0x04/0x84:0x24": 1})"), "no input or feature element"},
        {profile(R"(, "values": {"0x84": 1})"), "bad usage"},
        {profile(R"(, "values": {"0x84:0x04/0x84:0x24/0x85:0x66": 256})"), "does not fit"},
        {profile(R"(, "values": {"0x84:0x04/0x84:0x24/0x85:0x66": -129})"), "does not fit"},
        {profile(R"(, "values": {"0x84:0x04/0x84:0x24/0x85:0x66": "5"})"), "must be an integer"},
        {profile(R"(, "values": {"0x84:0x04/0x84:0x24/0x85:0x66": 1.5})"), "must be an integer"},
    };
    for (const Case& c : cases) {
        const auto loaded = parse_sim_profile(c.json);
        ASSERT_FALSE(loaded) << c.json;
        EXPECT_THAT(loaded.error(), HasSubstr(c.reason)) << c.json;
    }
}

TEST(SimProfileTest, AFileThatCannotBeReadIsRefusedWithItsName) {
    // The error names the file that could not be read.
    const auto loaded = load_sim_profile("/nonexistent/profile.json");
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error(), HasSubstr("/nonexistent/profile.json"));
}

TEST(SimUpsTest, WritesMustHaveTheDescriptorsLengthAndIdsMustExist) {
    const auto loaded = parse_sim_profile(profile(""));
    ASSERT_TRUE(loaded) << loaded.error();
    SimUps ups(loaded.value());
    // Five bytes with id 3 match the descriptor's feature report 3.
    const std::vector<std::uint8_t> good = {0x03, 1, 0, 2, 0};
    EXPECT_TRUE(ups.write_report(ReportType::feature, good));
    EXPECT_EQ(ups.report(ReportType::feature, 3), good);
    // Too short, an unknown id 4 and an input report are each refused, and the stored report keeps
    // the last good write.
    EXPECT_FALSE(ups.write_report(ReportType::feature, std::vector<std::uint8_t>{0x03, 1, 0}));
    EXPECT_FALSE(
        ups.write_report(ReportType::feature, std::vector<std::uint8_t>{0x04, 1, 0, 2, 0}));
    EXPECT_FALSE(ups.write_report(ReportType::input, std::vector<std::uint8_t>{0x01, 5}));
    EXPECT_EQ(ups.report(ReportType::feature, 3), good);

    std::vector<std::uint8_t> buffer(8);
    // With no strings in the profile, string 1 fails, and a device descriptor request is not
    // served.
    EXPECT_FALSE(ups.control_in(0x80, 6, 0x0301, 0, buffer)) << "no string 1";
    EXPECT_FALSE(ups.control_in(0x80, 6, 0x0100, 0, buffer)) << "device descriptor";
    // String 0 answers with the language list: length 4, type 3, then 0x0409 low byte first.
    const IoResult languages = ups.control_in(0x80, 6, 0x0300, 0, buffer);
    ASSERT_TRUE(languages);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 4),
              (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
}

}  // namespace
}  // namespace valmon::hid
