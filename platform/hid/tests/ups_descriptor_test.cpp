#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hid/descriptor_parser.h"
#include "platform/hid/device_usage.h"
#include "platform/hid/report_size.h"
#include "platform/hid/value_codec.h"

namespace valmon::hid {
namespace {

// A line-interactive UPS as its firmware might describe itself: status in input reports,
// everything else in feature reports, string indexes, constant ratings, a vendor setting.
// The bracketed numbers are element indexes.
const std::vector<std::uint8_t> kUpsDescriptor = {
    0x05, 0x84,                    // Usage Page (Power Device)
    0x09, 0x04,                    // Usage (UPS)
    0xA1, 0x01,                    // Collection (Application)                     [0]
    0x09, 0x24,                    //   Usage (PowerSummary)
    0xA1, 0x02,                    //   Collection (Logical)                       [1]
    0x85, 0x01,                    //     Report ID (1)
    0x75, 0x08,                    //     Report Size (8)
    0x95, 0x01,                    //     Report Count (1)
    0x15, 0x00,                    //     Logical Minimum (0)
    0x26, 0xFF, 0x00,              //     Logical Maximum (255)
    0x09, 0xFE,                    //     Usage (iProduct)
    0x79, 0x02,                    //     String Index (2)
    0xB1, 0x23,                    //     Feature (Const, Var, NoPref)               [2]
    0x09, 0xFF,                    //     Usage (iSerialNumber)
    0x79, 0x03,                    //     String Index (3)
    0xB1, 0x23,                    //     Feature                                     [3]
    0x09, 0xFD,                    //     Usage (iManufacturer)
    0x79, 0x01,                    //     String Index (1)
    0xB1, 0x23,                    //     Feature                                     [4]
    0x85, 0x02,                    //     Report ID (2)
    0x05, 0x85,                    //     Usage Page (Battery System)
    0x09, 0x66,                    //     Usage (RemainingCapacity)
    0x25, 0x64,                    //     Logical Maximum (100)
    0xB1, 0xA2,                    //     Feature (Data, Var, NoPref, Volatile)       [5]
    0x09, 0x68,                    //     Usage (RunTimeToEmpty)
    0x75, 0x10,                    //     Report Size (16)
    0x27, 0xFF, 0xFF, 0x00, 0x00,  //     Logical Maximum (65535)
    0x66, 0x01, 0x10,              //     Unit (s)
    0xB1, 0xA2,                    //     Feature                                     [6]
    0x05, 0x84,                    //     Usage Page (Power Device)
    0x85, 0x03,                    //     Report ID (3)
    0x09, 0x30,                    //     Usage (Voltage)
    0x67, 0x21, 0xD1, 0xF0, 0x00,  //     Unit (V)
    0x55, 0x05,                    //     Unit Exponent (5): centivolts
    0xB1, 0xA2,                    //     Feature                                     [7]
    0x09, 0x5A,                    //     Usage (AudibleAlarmControl)
    0x75, 0x08,                    //     Report Size (8)
    0x15, 0x01,                    //     Logical Minimum (1)
    0x25, 0x03,                    //     Logical Maximum (3)
    0x65, 0x00,                    //     Unit (none)
    0x55, 0x00,                    //     Unit Exponent (0)
    0xB1, 0xA2,                    //     Feature                                     [8]
    0x09, 0x02,                    //     Usage (PresentStatus)
    0xA1, 0x02,                    //     Collection (Logical)                       [9]
    0x85, 0x04,                    //       Report ID (4)
    0x05, 0x85,                    //       Usage Page (Battery System)
    0x09, 0xD0,                    //       Usage (ACPresent)
    0x09, 0x44,                    //       Usage (Charging)
    0x09, 0x45,                    //       Usage (Discharging)
    0x75, 0x01,                    //       Report Size (1)
    0x95, 0x03,                    //       Report Count (3)
    0x15, 0x00,                    //       Logical Minimum (0)
    0x25, 0x01,                    //       Logical Maximum (1)
    0x81, 0x02,                    //       Input (Data, Var, Abs)                  [10..12]
    0x95, 0x05,                    //       Report Count (5)
    0x81, 0x01,                    //       Input (Const): padding                  [13]
    0x09, 0xD0,                    //       Usage (ACPresent)
    0x09, 0x44,                    //       Usage (Charging)
    0x09, 0x45,                    //       Usage (Discharging)
    0x95, 0x03,                    //       Report Count (3)
    0xB1, 0xA2,                    //       Feature                                 [14..16]
    0x95, 0x05,                    //       Report Count (5)
    0xB1, 0x01,                    //       Feature (Const): padding                [17]
    0xC0,                          //     End Collection
    0xC0,                          //   End Collection
    0x05, 0x84,                    //   Usage Page (Power Device)
    0x09, 0x1A,                    //   Usage (Input)
    0xA1, 0x00,                    //   Collection (Physical)                      [18]
    0x85, 0x10,                    //     Report ID (16)
    0x09, 0x30,                    //     Usage (Voltage)
    0x75, 0x10,                    //     Report Size (16)
    0x95, 0x01,                    //     Report Count (1)
    0x27, 0xFF, 0xFF, 0x00, 0x00,  //     Logical Maximum (65535)
    0x67, 0x21, 0xD1, 0xF0, 0x00,  //     Unit (V)
    0x55, 0x07,                    //     Unit Exponent (7): volts
    0xB1, 0xA2,                    //     Feature                                     [19]
    0x09, 0x32,                    //     Usage (Frequency)
    0x66, 0x01, 0xF0,              //     Unit (Hz)
    0x55, 0x0F,                    //     Unit Exponent (-1)
    0xB1, 0xA2,                    //     Feature                                     [20]
    0x09, 0x40,                    //     Usage (ConfigVoltage)
    0x67, 0x21, 0xD1, 0xF0, 0x00,  //     Unit (V)
    0x55, 0x07,                    //     Unit Exponent (7)
    0xB1, 0x03,                    //     Feature (Const, Var)                        [21]
    0x09, 0x53,                    //     Usage (LowVoltageTransfer)
    0x09, 0x54,                    //     Usage (HighVoltageTransfer)
    0x95, 0x02,                    //     Report Count (2)
    0xB1, 0x22,                    //     Feature                                 [22, 23]
    0xC0,                          //   End Collection
    0x09, 0x1C,                    //   Usage (Output)
    0xA1, 0x00,                    //   Collection (Physical)                      [24]
    0x85, 0x11,                    //     Report ID (17)
    0x09, 0x35,                    //     Usage (PercentLoad)
    0x75, 0x08,                    //     Report Size (8)
    0x95, 0x01,                    //     Report Count (1)
    0x25, 0x64,                    //     Logical Maximum (100)
    0x65, 0x00,                    //     Unit (none)
    0x55, 0x00,                    //     Unit Exponent (0)
    0xB1, 0xA2,                    //     Feature                                     [25]
    0x09, 0x44,                    //     Usage (ConfigActivePower)
    0x75, 0x10,                    //     Report Size (16)
    0x27, 0xFF, 0xFF, 0x00, 0x00,  //     Logical Maximum (65535)
    0x66, 0x21, 0xD1,              //     Unit (W)
    0x55, 0x07,                    //     Unit Exponent (7)
    0xB1, 0x03,                    //     Feature (Const, Var)                        [26]
    0x09, 0x43,                    //     Usage (ConfigApparentPower)
    0xB1, 0x03,                    //     Feature (Const, Var)                        [27]
    0x85, 0x12,                    //     Report ID (18)
    0x09, 0x57,                    //     Usage (DelayBeforeShutdown)
    0x16, 0xFF, 0xFF,              //     Logical Minimum (-1)
    0x26, 0xFF, 0x7F,              //     Logical Maximum (32767)
    0x66, 0x01, 0x10,              //     Unit (s)
    0x55, 0x00,                    //     Unit Exponent (0)
    0xB1, 0xA2,                    //     Feature                                     [28]
    0x09, 0x56,                    //     Usage (DelayBeforeStartup)
    0xB1, 0xA2,                    //     Feature                                     [29]
    0x85, 0x13,                    //     Report ID (19)
    0x09, 0x58,                    //     Usage (Test)
    0x75, 0x08,                    //     Report Size (8)
    0x15, 0x00,                    //     Logical Minimum (0)
    0x25, 0x06,                    //     Logical Maximum (6)
    0x65, 0x00,                    //     Unit (none)
    0xB1, 0xA2,                    //     Feature                                     [30]
    0x09, 0x6E,                    //     Usage (Boost)
    0x09, 0x6F,                    //     Usage (Buck)
    0x75, 0x01,                    //     Report Size (1)
    0x95, 0x02,                    //     Report Count (2)
    0x25, 0x01,                    //     Logical Maximum (1)
    0x81, 0x02,                    //     Input (Data, Var, Abs)                  [31, 32]
    0x95, 0x06,                    //     Report Count (6)
    0x81, 0x03,                    //     Input (Const, Var): padding             [33]
    0x06, 0x01, 0xFF,              //     Usage Page (vendor 0xFF01)
    0x09, 0x43,                    //     Usage (input voltage sensitivity)
    0x75, 0x08,                    //     Report Size (8)
    0x95, 0x01,                    //     Report Count (1)
    0x25, 0x02,                    //     Logical Maximum (2)
    0xB1, 0xA2,                    //     Feature                                     [34]
    0xC0,                          //   End Collection
    0xC0,                          // End Collection
};

struct Expected {
    std::size_t index;
    ElementKind kind;
    std::uint16_t page;
    std::uint16_t usage;
    std::optional<std::size_t> parent;
    std::uint8_t report_id;
    std::uint32_t bit_offset;
    std::uint32_t report_size;
    std::uint32_t report_count;
    std::int64_t logical_minimum;
    std::int64_t logical_maximum;
    std::uint32_t unit;
    std::int32_t unit_exponent;
    std::uint32_t flags;
};

constexpr auto kIn = ElementKind::input;
constexpr auto kFeat = ElementKind::feature;

TEST(hid_ups_descriptor, ElementsFieldByField) {
    const Result<std::vector<Element>> parsed = parse_report_descriptor(kUpsDescriptor);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const std::vector<Element>& e = parsed.value();
    ASSERT_EQ(e.size(), 35u);

    const Expected rows[] = {
        {2, kFeat, 0x84, 0xFE, 1, 1, 0, 8, 1, 0, 255, 0, 0, 0x23},
        {4, kFeat, 0x84, 0xFD, 1, 1, 16, 8, 1, 0, 255, 0, 0, 0x23},
        {5, kFeat, 0x85, 0x66, 1, 2, 0, 8, 1, 0, 100, 0, 0, 0xA2},
        {6, kFeat, 0x85, 0x68, 1, 2, 8, 16, 1, 0, 65535, 0x1001, 0, 0xA2},
        {7, kFeat, 0x84, 0x30, 1, 3, 0, 16, 1, 0, 65535, 0xF0D121, 5, 0xA2},
        {8, kFeat, 0x84, 0x5A, 1, 3, 16, 8, 1, 1, 3, 0, 0, 0xA2},
        {10, kIn, 0x85, 0xD0, 9, 4, 0, 1, 1, 0, 1, 0, 0, 0x02},
        {12, kIn, 0x85, 0x45, 9, 4, 2, 1, 1, 0, 1, 0, 0, 0x02},
        {13, kIn, 0, 0, 9, 4, 3, 1, 5, 0, 1, 0, 0, 0x01},
        {16, kFeat, 0x85, 0x45, 9, 4, 2, 1, 1, 0, 1, 0, 0, 0xA2},
        {19, kFeat, 0x84, 0x30, 18, 16, 0, 16, 1, 0, 65535, 0xF0D121, 7, 0xA2},
        {20, kFeat, 0x84, 0x32, 18, 16, 16, 16, 1, 0, 65535, 0xF001, -1, 0xA2},
        {21, kFeat, 0x84, 0x40, 18, 16, 32, 16, 1, 0, 65535, 0xF0D121, 7, 0x03},
        {23, kFeat, 0x84, 0x54, 18, 16, 64, 16, 1, 0, 65535, 0xF0D121, 7, 0x22},
        {26, kFeat, 0x84, 0x44, 24, 17, 8, 16, 1, 0, 65535, 0xD121, 7, 0x03},
        {28, kFeat, 0x84, 0x57, 24, 18, 0, 16, 1, -1, 32767, 0x1001, 0, 0xA2},
        {29, kFeat, 0x84, 0x56, 24, 18, 16, 16, 1, -1, 32767, 0x1001, 0, 0xA2},
        {30, kFeat, 0x84, 0x58, 24, 19, 0, 8, 1, 0, 6, 0, 0, 0xA2},
        {32, kIn, 0x84, 0x6F, 24, 19, 1, 1, 1, 0, 1, 0, 0, 0x02},
        {33, kIn, 0, 0, 24, 19, 2, 1, 6, 0, 1, 0, 0, 0x03},
        {34, kFeat, 0xFF01, 0x43, 24, 19, 8, 8, 1, 0, 2, 0, 0, 0xA2},
    };
    for (const Expected& x : rows) {
        SCOPED_TRACE(::testing::Message() << "element " << x.index);
        const Element& el = e[x.index];
        EXPECT_EQ(el.kind, x.kind);
        EXPECT_EQ(el.usage_page, x.page);
        EXPECT_EQ(el.usage, x.usage);
        EXPECT_EQ(el.parent, x.parent);
        EXPECT_EQ(el.report_id, x.report_id);
        EXPECT_EQ(el.bit_offset, x.bit_offset);
        EXPECT_EQ(el.report_size, x.report_size);
        EXPECT_EQ(el.report_count, x.report_count);
        EXPECT_EQ(el.logical_minimum, x.logical_minimum);
        EXPECT_EQ(el.logical_maximum, x.logical_maximum);
        EXPECT_EQ(el.physical_minimum, 0);
        EXPECT_EQ(el.physical_maximum, 0);
        EXPECT_EQ(el.unit, x.unit);
        EXPECT_EQ(el.unit_exponent, x.unit_exponent);
        EXPECT_EQ(el.flags, x.flags);
    }

    struct Collection {
        std::size_t index;
        std::uint16_t usage;
        CollectionType type;
        std::optional<std::size_t> parent;
    };
    const Collection collections[] = {
        {0, 0x04, CollectionType::application, std::nullopt},
        {1, 0x24, CollectionType::logical, 0},
        {9, 0x02, CollectionType::logical, 1},
        {18, 0x1A, CollectionType::physical, 0},
        {24, 0x1C, CollectionType::physical, 0},
    };
    for (const Collection& c : collections) {
        SCOPED_TRACE(::testing::Message() << "collection " << c.index);
        EXPECT_TRUE(e[c.index].is_collection());
        EXPECT_EQ(e[c.index].usage_page, 0x84);
        EXPECT_EQ(e[c.index].usage, c.usage);
        EXPECT_EQ(e[c.index].collection_type, c.type);
        EXPECT_EQ(e[c.index].parent, c.parent);
    }
}

TEST(hid_ups_descriptor, IsUpsWithItsReportSizes) {
    const Result<std::vector<Element>> parsed = parse_report_descriptor(kUpsDescriptor);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const std::vector<Element>& e = parsed.value();
    EXPECT_TRUE(is_ups(e));
    EXPECT_EQ(report_size(e, ReportType::feature, 1), 4u);
    EXPECT_EQ(report_size(e, ReportType::feature, 4), 2u);
    EXPECT_EQ(report_size(e, ReportType::feature, 16), 11u);
    EXPECT_EQ(report_size(e, ReportType::input, 19), 2u);
    EXPECT_EQ(max_report_size(e, ReportType::feature), 11u);
    EXPECT_EQ(max_report_size(e, ReportType::input), 2u);
    EXPECT_EQ(max_report_size(e, ReportType::output), 0u);
}

TEST(hid_ups_descriptor, ReportBytesGiveTheirValues) {
    const Result<std::vector<Element>> parsed = parse_report_descriptor(kUpsDescriptor);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const std::vector<Element>& e = parsed.value();

    const std::uint8_t capacity_and_runtime[] = {0x02, 0x55, 0x2C, 0x01};
    EXPECT_EQ(extract_value(capacity_and_runtime, e[5]), 85);
    EXPECT_EQ(extract_value(capacity_and_runtime, e[6]), 300);

    const std::uint8_t status[] = {0x04, 0x05};  // on line, not charging, discharging flag set
    EXPECT_EQ(extract_value(status, e[10]), 1);
    EXPECT_EQ(extract_value(status, e[11]), 0);
    EXPECT_EQ(extract_value(status, e[12]), 1);

    const std::uint8_t delays[] = {0x12, 0xFF, 0xFF, 0x3C, 0x00};  // shutdown -1, startup 60
    EXPECT_EQ(extract_value(delays, e[28]), -1);
    EXPECT_EQ(extract_value(delays, e[29]), 60);

    std::uint8_t settings[] = {0x13, 0x00, 0x00};
    ASSERT_TRUE(insert_value(settings, e[34], 2));
    ASSERT_TRUE(insert_value(settings, e[30], 1));
    EXPECT_EQ(settings[1], 0x01);
    EXPECT_EQ(settings[2], 0x02);
}

}  // namespace
}  // namespace valmon::hid
