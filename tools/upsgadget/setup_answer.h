#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/hid/sim_ups.h"

namespace valmon::upsgadget {

// A SETUP packet from the host, in host byte order.
struct SetupRequest {
    std::uint8_t request_type{0};
    std::uint8_t request{0};
    std::uint16_t value{0};
    std::uint16_t index{0};
    std::uint16_t length{0};
};

enum class SetupAction : std::uint8_t {
    stall,    // the device does not take this request
    send,     // data stage IN: the reply's bytes
    receive,  // data stage OUT: take `length` bytes, then apply_set_report()
    ack,      // no data stage
};

struct SetupAnswer {
    SetupAction action{SetupAction::stall};
    std::vector<std::uint8_t> data;  // send only

    friend bool operator==(const SetupAnswer&, const SetupAnswer&) = default;
};

// How the UPS answers a request to its interface: GET_DESCRIPTOR of the report descriptor,
// GET_REPORT, SET_REPORT, SET_IDLE. A SET_REPORT is taken only for a feature or output report
// the descriptor declares and only with that report's length, so a wrong one stalls before its
// data stage.
SetupAnswer answer_setup(const hid::SimUps& ups, const SetupRequest& request);

// GET_REPORT or SET_REPORT: a request for a report, as the host's reads and writes make.
bool is_report_request(const SetupRequest& request);

struct WrittenReport {
    hid::ReportType type{hid::ReportType::feature};
    std::vector<std::uint8_t> bytes;  // id byte first
};

// The data stage of a SET_REPORT that answer_setup() took: the device keeps the report. The
// report as it now stands, or nothing when the data does not fit it.
std::optional<WrittenReport> apply_set_report(hid::SimUps& ups, const SetupRequest& request,
                                              std::span<const std::uint8_t> data);

// A report as USB carries it: without its id byte when the descriptor declares no report ids.
std::span<const std::uint8_t> usb_report(const std::vector<std::uint8_t>& report);

}  // namespace valmon::upsgadget
