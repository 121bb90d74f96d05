#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/hid/result.h"

namespace valmon::upssim {

struct Options {
    bool help{false};
    std::string profile;
    std::string dir;
    std::string name{"ups"};            // the socket is DIR/NAME.sock
    std::optional<std::string> writes;  // --writes FILE
};

// The command line without the program name.
hid::Result<Options> parse_options(std::span<const std::string_view> args);

// The text of --help.
std::string_view help_text();

}  // namespace valmon::upssim
