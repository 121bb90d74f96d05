/*
 * Decides how the simulated UPS answers control requests to its HID interface. answer_setup()
 * matches bmRequestType and bRequest, reads reports from SimUps, strips the id byte with
 * usb_report() when reports have no ids, and cuts replies to wLength. A SET_REPORT it accepts is
 * finished later by apply_set_report(), which restores the id byte and stores the report.
 */
#include "tools/upsgadget/setup_answer.h"

#include <linux/hid.h>
#include <linux/usb/ch9.h>

#include <algorithm>

namespace valmon::upsgadget {
namespace {

// bmRequestType values: a standard IN request to the interface, and class requests in each
// direction.
constexpr std::uint8_t kInterfaceIn = USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIP_INTERFACE;
constexpr std::uint8_t kClassIn = USB_DIR_IN | USB_TYPE_CLASS | USB_RECIP_INTERFACE;
constexpr std::uint8_t kClassOut = USB_DIR_OUT | USB_TYPE_CLASS | USB_RECIP_INTERFACE;

// wValue of GET_REPORT and SET_REPORT: the report type (1 input, 2 output, 3 feature) in its
// high byte, the report id in its low byte.
std::optional<hid::ReportType> report_type(std::uint16_t value) {
    // For example wValue 0x0316 gives type 3 (feature), and report_id() gives 0x16, which is 22.
    switch (value >> 8) {
        case 1:
            return hid::ReportType::input;
        case 2:
            return hid::ReportType::output;
        case 3:
            return hid::ReportType::feature;
        default:
            return std::nullopt;
    }
}

std::uint8_t report_id(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// For a 349-byte descriptor, wLength 4 sends 4 bytes and wLength 4096 sends all 349.
SetupAnswer send(std::span<const std::uint8_t> bytes, std::uint16_t length) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), length);
    return {SetupAction::send, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n)};
}

SetupAnswer get_report(const hid::SimUps& ups, const SetupRequest& r) {
    const auto type = report_type(r.value);
    if (!type || *type == hid::ReportType::output) {
        // An empty SetupAnswer is a stall, since that is the default action.
        return {};
    }
    const auto report = ups.report(*type, report_id(r.value));
    return report ? send(usb_report(*report), r.length) : SetupAnswer{};
}

SetupAnswer set_report(const hid::SimUps& ups, const SetupRequest& r) {
    const auto type = report_type(r.value);
    if (!type || *type == hid::ReportType::input) {
        return {};
    }
    const auto report = ups.report(*type, report_id(r.value));
    // The length must match exactly. For example, a 3-byte feature report 22 accepts wLength 3 and
    // stalls on 2 or 4.
    if (!report || usb_report(*report).size() != r.length) {
        return {};
    }
    return {SetupAction::receive, {}};
}

}  // namespace

SetupAnswer answer_setup(const hid::SimUps& ups, const SetupRequest& r) {
    if (r.request_type == kInterfaceIn && r.request == USB_REQ_GET_DESCRIPTOR &&
        r.value == HID_DT_REPORT << 8) {
        return send(ups.descriptor(), r.length);
    }
    if (r.request_type == kClassIn && r.request == HID_REQ_GET_REPORT) {
        return get_report(ups, r);
    }
    if (r.request_type == kClassOut && r.request == HID_REQ_SET_REPORT) {
        return set_report(ups, r);
    }
    // SET_IDLE is acknowledged only without a data stage. Its wValue is ignored.
    if (r.request_type == kClassOut && r.request == HID_REQ_SET_IDLE && r.length == 0) {
        return {SetupAction::ack, {}};
    }
    return {};
}

bool is_report_request(const SetupRequest& r) {
    return (r.request_type == kClassIn && r.request == HID_REQ_GET_REPORT) ||
           (r.request_type == kClassOut && r.request == HID_REQ_SET_REPORT);
}

std::span<const std::uint8_t> usb_report(const std::vector<std::uint8_t>& report) {
    const std::span<const std::uint8_t> bytes(report);
    // A leading 0 means report id 0, i.e. no ids, so {0, 5, 6} goes out as {5, 6}.
    return !report.empty() && report[0] == 0 ? bytes.subspan(1) : bytes;
}

std::optional<WrittenReport> apply_set_report(hid::SimUps& ups, const SetupRequest& r,
                                              std::span<const std::uint8_t> data) {
    const auto type = report_type(r.value);
    const std::uint8_t id = report_id(r.value);
    if (!type) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> report;
    // Puts back the 0 that usb_report() removed, so data 09 0a is kept as 00 09 0a.
    if (id == 0) {
        report.push_back(0);
    }
    report.insert(report.end(), data.begin(), data.end());
    // With a non-zero id, the data's own first byte must equal the id, so 17 3c 00 is refused for
    // id 0x16.
    if (report.empty() || report[0] != id || !ups.write_report(*type, report)) {
        return std::nullopt;
    }
    return WrittenReport{*type, std::move(report)};
}

}  // namespace valmon::upsgadget
