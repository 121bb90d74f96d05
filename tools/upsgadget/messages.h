#pragma once

#include <string_view>

namespace valmon::upsgadget {

// "upsgadget: TEXT" on standard error.
void complain(std::string_view text);

// The one line on standard output that tells the test driver the host has configured the UPS.
void announce_ready();

}  // namespace valmon::upsgadget
