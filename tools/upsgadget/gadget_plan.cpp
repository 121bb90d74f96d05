/*
 * Turns a gadget name, USB ids and device strings into the ordered configfs steps ConfigfsGadget
 * carries out. It also names the UDC attribute and the FunctionFS function for that gadget. The
 * gadget directory comes before its attributes and subdirectories. The function and config
 * directories come before the symlink that puts the function into the config.
 */
#include "tools/upsgadget/gadget_plan.h"

#include <array>
#include <cstdio>

namespace valmon::upsgadget {
namespace {

// Keeps the low 16 bits as four hex digits, e.g. 0x1234ABCD gives "0xabcd"; with "0x" and the NUL
// that is 7 characters, within the 8-byte buffer.
std::string hex16(std::uint32_t value) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "0x%04x", value & 0xFFFF);
    return text.data();
}

// Position i of strings.device is written to the file at position i here.
constexpr std::array<const char*, 3> kDeviceStringFiles = {"manufacturer", "product",
                                                           "serialnumber"};

}  // namespace

std::vector<ConfigfsStep> gadget_plan(const std::string& name, const hid::DeviceProperties& ids,
                                      const StringLayout& strings) {
    using Kind = ConfigfsStep::Kind;
    const std::string gadget = "usb_gadget/" + name;
    const std::string function = "functions/" + function_name(name);
    // 0x409 is the US English string directory, and bcdUSB 0x0200 declares USB 2.0.
    std::vector<ConfigfsStep> plan = {
        {Kind::mkdir, gadget, ""},
        {Kind::write, gadget + "/idVendor", hex16(ids.vendor_id)},
        {Kind::write, gadget + "/idProduct", hex16(ids.product_id)},
        {Kind::write, gadget + "/bcdDevice", hex16(ids.version_number)},
        {Kind::write, gadget + "/bcdUSB", "0x0200"},
        {Kind::mkdir, gadget + "/strings/0x409", ""},
    };
    for (std::size_t i = 0; i < strings.device.size(); ++i) {
        // An unset string reads as "", and configfs mishandles an empty write.
        if (!strings.device[i].empty()) {
            plan.push_back({Kind::write, gadget + "/strings/0x409/" + kDeviceStringFiles[i],
                            strings.device[i]});
        }
    }
    plan.push_back({Kind::mkdir, gadget + "/" + function, ""});
    plan.push_back({Kind::mkdir, gadget + "/configs/c.1", ""});
    // The link is made in the config, named after the function, and points at the function
    // directory; both are root-relative, as build() resolves them.
    plan.push_back(
        {Kind::symlink, gadget + "/configs/c.1/" + function_name(name), gadget + "/" + function});
    return plan;
}

std::string udc_attribute(const std::string& name) {
    // Writing a UDC name to this attribute binds the gadget to that controller.
    return "usb_gadget/" + name + "/UDC";
}

std::string function_name(const std::string& name) {
    return "ffs." + name;
}

}  // namespace valmon::upsgadget
