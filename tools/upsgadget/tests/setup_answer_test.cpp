/*
 * Table tests for answer_setup(), is_report_request() and apply_set_report(). They use the
 * ups-complete.json fixture, whose report descriptor is longer than 256 bytes, and an inline
 * profile without report ids. Expected answers are built with sends() or the constant answers, and
 * the comparison covers both action and data.
 */
#include "tools/upsgadget/setup_answer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/hid.h>
#include <linux/usb/ch9.h>

#include <string>

#include "platform/hid/hex_bytes.h"
#include "platform/hid/sim_profile.h"

namespace valmon::upsgadget {
namespace {

using ::testing::ElementsAre;

// bmRequestType of requests to the interface: standard IN, class IN, class OUT.
constexpr std::uint8_t kStandardIn = USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIP_INTERFACE;
// Same values as the constants answer_setup() matches against.
constexpr std::uint8_t kClassIn = USB_DIR_IN | USB_TYPE_CLASS | USB_RECIP_INTERFACE;
constexpr std::uint8_t kClassOut = USB_DIR_OUT | USB_TYPE_CLASS | USB_RECIP_INTERFACE;
// wValue of GET_REPORT and SET_REPORT: the report type in the high byte.
constexpr std::uint16_t kInput = 0x0100;
constexpr std::uint16_t kOutput = 0x0200;
constexpr std::uint16_t kFeature = 0x0300;

// A profile that fails to load is reported with its error text. The test still goes on to build a
// SimUps from the result.
hid::SimUps load(const std::string& name) {
    auto profile = hid::load_sim_profile(std::string(VALMON_FIXTURES) + "/" + name);
    EXPECT_TRUE(profile) << profile.error();
    return hid::SimUps(std::move(profile).value());
}

// value() is taken directly, so every literal in these tests must be valid hex.
std::vector<std::uint8_t> hex(std::string_view text) {
    return hid::parse_hex_bytes(text).value();
}

SetupAnswer sends(std::string_view bytes) {
    return {SetupAction::send, hex(bytes)};
}

// Non-send answers carry empty data, so operator== also checks that nothing extra was attached.
const SetupAnswer stall{SetupAction::stall, {}};
const SetupAnswer receive{SetupAction::receive, {}};
const SetupAnswer ack{SetupAction::ack, {}};

TEST(SetupAnswerTest, RequestsToTheInterface) {
    const hid::SimUps ups = load("ups-complete.json");
    const std::vector<std::uint8_t>& descriptor = ups.descriptor();
    // Needed so the first case really exercises a descriptor length past one byte.
    ASSERT_GT(descriptor.size(), 256u);
    // The exact length, so the first case asks for precisely the whole descriptor.
    const auto d16 = static_cast<std::uint16_t>(descriptor.size());
    // Each case names itself so a failing row shows in the EXPECT message.
    const struct {
        const char* what;
        SetupRequest request;
        SetupAnswer answer;
    } cases[] = {
        {"report descriptor, longer than 256 bytes",
         {kStandardIn, USB_REQ_GET_DESCRIPTOR, 0x2200, 0, d16},
         {SetupAction::send, descriptor}},
        {"report descriptor, cut to wLength",
         {kStandardIn, USB_REQ_GET_DESCRIPTOR, 0x2200, 0, 4},
         sends("05840904")},
        {"report descriptor, more room than it needs",
         {kStandardIn, USB_REQ_GET_DESCRIPTOR, 0x2200, 0, 4096},
         {SetupAction::send, descriptor}},
        {"HID descriptor is not asked of the interface",
         {kStandardIn, USB_REQ_GET_DESCRIPTOR, 0x2100, 0, 9},
         stall},
        {"feature report",
         {kClassIn, HID_REQ_GET_REPORT, kFeature | 1, 0, 64},
         sends("0101020304")},
        {"feature report cut to wLength",
         {kClassIn, HID_REQ_GET_REPORT, kFeature | 1, 0, 2},
         sends("0101")},
        {"input report", {kClassIn, HID_REQ_GET_REPORT, kInput | 3, 0, 64}, sends("0301")},
        {"input report the descriptor lacks",
         {kClassIn, HID_REQ_GET_REPORT, kInput | 2, 0, 64},
         stall},
        {"feature report the descriptor lacks",
         {kClassIn, HID_REQ_GET_REPORT, kFeature | 99, 0, 64},
         stall},
        {"output reports are not read", {kClassIn, HID_REQ_GET_REPORT, kOutput | 1, 0, 64}, stall},
        {"report type 0", {kClassIn, HID_REQ_GET_REPORT, 0x0001, 0, 64}, stall},
        {"GET_REPORT in the wrong direction",
         {kClassOut, HID_REQ_GET_REPORT, kFeature | 1, 0, 5},
         stall},
        {"SET_REPORT of a feature report",
         {kClassOut, HID_REQ_SET_REPORT, kFeature | 22, 0, 3},
         receive},
        {"SET_REPORT shorter than the report",
         {kClassOut, HID_REQ_SET_REPORT, kFeature | 22, 0, 2},
         stall},
        {"SET_REPORT longer than the report",
         {kClassOut, HID_REQ_SET_REPORT, kFeature | 22, 0, 4},
         stall},
        {"SET_REPORT of a report the descriptor lacks",
         {kClassOut, HID_REQ_SET_REPORT, kFeature | 99, 0, 3},
         stall},
        {"input reports are not written", {kClassOut, HID_REQ_SET_REPORT, kInput | 3, 0, 2}, stall},
        {"SET_IDLE", {kClassOut, HID_REQ_SET_IDLE, 0, 0, 0}, ack},
        {"GET_IDLE", {kClassIn, HID_REQ_GET_IDLE, 0, 0, 1}, stall},
        {"SET_PROTOCOL", {kClassOut, HID_REQ_SET_PROTOCOL, 0, 0, 0}, stall},
        {"vendor request", {0xC1, 0x01, 0, 0, 8}, stall},
    };
    // A mismatch prints the case's description next to both answers.
    for (const auto& c : cases) {
        EXPECT_EQ(answer_setup(ups, c.request), c.answer) << c.what;
    }
}

// What a gadget that answers no report leaves unanswered: the host's report reads and writes,
// never the descriptor it enumerates with nor SET_IDLE.
TEST(SetupAnswerTest, ReportRequests) {
    // Each request is paired with whether it counts as a report request. SET_IDLE and a GET_REPORT
    // sent in the OUT direction must not count.
    const struct {
        SetupRequest request;
        bool report;
    } cases[] = {
        {{kClassIn, HID_REQ_GET_REPORT, kFeature | 1, 0, 64}, true},
        {{kClassOut, HID_REQ_SET_REPORT, kFeature | 22, 0, 3}, true},
        {{kStandardIn, USB_REQ_GET_DESCRIPTOR, 0x2200, 0, 64}, false},
        {{kClassOut, HID_REQ_SET_IDLE, 0, 0, 0}, false},
        {{kClassOut, HID_REQ_GET_REPORT, kFeature | 1, 0, 5}, false},
        {{kClassIn, HID_REQ_GET_IDLE, 0, 0, 1}, false},
    };
    for (const auto& c : cases) {
        // int{} prints the bytes as numbers rather than characters.
        EXPECT_EQ(is_report_request(c.request), c.report)
            << int{c.request.request_type} << " " << int{c.request.request};
    }
}

// Feature report 22 is 0x16, so its data starts with byte 16. Once written, a GET_REPORT returns
// the same three bytes.
TEST(SetupAnswerTest, SetReportKeepsTheReport) {
    hid::SimUps ups = load("ups-complete.json");
    const SetupRequest set{kClassOut, HID_REQ_SET_REPORT, kFeature | 22, 0, 3};
    const auto written = apply_set_report(ups, set, hex("163c00"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->type, hid::ReportType::feature);
    EXPECT_EQ(written->bytes, hex("163c00"));
    EXPECT_EQ(answer_setup(ups, {kClassIn, HID_REQ_GET_REPORT, kFeature | 22, 0, 3}),
              sends("163c00"));

    // The id byte in the data must be the one the request names.
    EXPECT_FALSE(apply_set_report(ups, set, hex("173c00")));
    // Here the id matches, so it is the SimUps write that must refuse the single byte.
    EXPECT_FALSE(apply_set_report(ups, set, hex("16")));
    // A refused write leaves the stored report unchanged.
    EXPECT_EQ(answer_setup(ups, {kClassIn, HID_REQ_GET_REPORT, kFeature | 22, 0, 3}),
              sends("163c00"));
}

// Without report ids in the descriptor, USB carries reports without an id byte; the simulated
// device keeps a 0 there.
TEST(SetupAnswerTest, ReportsWithoutIds) {
    // Both reports use id 0, so the stored form starts with a 0 that USB does not carry.
    auto profile = hid::parse_sim_profile(R"({
        "descriptor": "05840904a101 0930 150026ff00 7508 9502 b102 0931 8102 c0",
        "vendor_id": 1, "product_id": 2,
        "reports": {"feature": {"0": "000506"}, "input": {"0": "000708"}}})");
    ASSERT_TRUE(profile) << profile.error();
    hid::SimUps ups(std::move(profile).value());

    // kFeature alone means id 0, and the reply drops the leading 0: 000506 goes out as 0506.
    EXPECT_EQ(answer_setup(ups, {kClassIn, HID_REQ_GET_REPORT, kFeature, 0, 64}), sends("0506"));
    EXPECT_EQ(answer_setup(ups, {kClassIn, HID_REQ_GET_REPORT, kInput, 0, 64}), sends("0708"));
    EXPECT_THAT(usb_report(ups.report(hid::ReportType::input, 0).value()), ElementsAre(7, 8));

    const SetupRequest set{kClassOut, HID_REQ_SET_REPORT, kFeature, 0, 2};
    // The USB length of this report is 2, so wLength 2 is taken and 3 stalls before any data.
    EXPECT_EQ(answer_setup(ups, set), receive);
    EXPECT_EQ(answer_setup(ups, {kClassOut, HID_REQ_SET_REPORT, kFeature, 0, 3}), stall);
    const auto written = apply_set_report(ups, set, hex("090a"));
    ASSERT_TRUE(written);
    // apply_set_report() prepends the 0, and the following GET_REPORT strips it again.
    EXPECT_EQ(written->bytes, hex("00090a"));
    EXPECT_EQ(answer_setup(ups, {kClassIn, HID_REQ_GET_REPORT, kFeature, 0, 64}), sends("090a"));
}

}  // namespace
}  // namespace valmon::upsgadget
