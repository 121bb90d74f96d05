#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/hid/result.h"

namespace valmon::upsgadget {

struct Options {
    bool help{false};
    std::string profile;
    std::string udc;                    // the controller to bind, e.g. dummy_udc.0
    std::optional<std::string> writes;  // --writes FILE
    std::string configfs{"/sys/kernel/config"};
    std::string name{"ups"};            // usb_gadget/NAME and functions/ffs.NAME
    std::chrono::milliseconds late{0};  // --late N: every request answered N ms late
    bool report_answers{true};          // --no-report-answer: report requests never answered
};

// The command line without the program name.
hid::Result<Options> parse_options(std::span<const std::string_view> args);

// The text of --help.
std::string_view help_text();

}  // namespace valmon::upsgadget
