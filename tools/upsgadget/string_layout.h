#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/hid/result.h"

namespace valmon::upsgadget {

// The host reads the profile's strings by the indexes a feature report holds, so each must
// get that index as its USB string id. The composite layer gives out ids in order: 1, 2, 3 to
// the gadget's manufacturer, product and serial number, set or not (one not set reads as ""),
// then the next ones to the function's strings.
struct StringLayout {
    std::array<std::string, 3> device;  // the profile's strings 1, 2, 3; "" for none
    std::vector<std::string> function;  // ids 4 on; ids the profile leaves out hold ""
};

// Where each of the profile's strings goes, or why one cannot get its index.
hid::Result<StringLayout> layout_strings(const std::map<std::uint8_t, std::string>& strings);

}  // namespace valmon::upsgadget
