#pragma once

#include <string>
#include <vector>

#include "platform/hid/backend.h"
#include "tools/upsgadget/string_layout.h"

namespace valmon::upsgadget {

// One thing to make under the configfs root; paths are relative to it.
struct ConfigfsStep {
    enum class Kind { mkdir, write, symlink };
    Kind kind{Kind::mkdir};
    std::string path;
    std::string value;  // write: the attribute's text; symlink: the target, relative to the root

    friend bool operator==(const ConfigfsStep&, const ConfigfsStep&) = default;
};

// The gadget NAME as the host will see it: usb_gadget/NAME with the profile's ids and device
// strings, one configuration holding one FunctionFS function, functions/ffs.NAME. Undone in
// reverse, this removes the links, then configurations, functions, strings and the gadget, as
// configfs requires.
std::vector<ConfigfsStep> gadget_plan(const std::string& name, const hid::DeviceProperties& ids,
                                      const StringLayout& strings);

// Where the gadget's UDC attribute is, relative to the root.
std::string udc_attribute(const std::string& name);

// The function's directory name; FunctionFS is then mounted with NAME as its source.
std::string function_name(const std::string& name);

}  // namespace valmon::upsgadget
