#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/result.h"

namespace valmon::hid {

// What sysfs tells about the USB device behind a hidraw node.
struct UsbDeviceInfo {
    std::filesystem::path usb_dir;  // the USB device's sysfs directory
    std::uint16_t vendor_id{0};     // idVendor
    std::uint16_t product_id{0};    // idProduct
    std::uint16_t version{0};       // bcdDevice
    std::uint8_t busnum{0};
    std::uint8_t devnum{0};
    std::uint32_t location_id{0};  // 0 when the port path does not fit, see location_id()
};

// A hidraw node as the backend opens it.
struct HidrawNode {
    std::string name;                  // "hidraw0"
    std::filesystem::path node;        // <root>/dev/hidraw0
    std::filesystem::path usbfs_node;  // <root>/dev/bus/usb/BBB/DDD
    UsbDeviceInfo usb;
};

// Whether `name` is a kernel hidraw name ("hidraw" and a decimal number), so that it can be
// joined to a directory without leaving it.
bool is_hidraw_name(std::string_view name);

// A 32-bit location of the device on the machine: the bus number in the top byte, then one nibble
// per port of `devpath` ("1.4.2": port 1 of the root hub, port 4 of that hub, ...), from the most
// significant nibble down, the rest zero. USB has at most 6 ports on a path below the root hub,
// so it fits unless a port is above 15; then, and for a devpath that is not a port path, nullopt.
std::optional<std::uint32_t> location_id(std::uint8_t busnum, std::string_view devpath);

// The usbfs node of a USB device: <root>/dev/bus/usb/BBB/DDD.
std::filesystem::path usbfs_node_path(const std::filesystem::path& root, std::uint8_t busnum,
                                      std::uint8_t devnum);

// Follows <root>/sys/class/hidraw/<name> to its HID device, the USB interface above it and the
// USB device above that, and reads the device's attributes. Fails for a hidraw node that is not
// on USB (Bluetooth, I2C, uhid) and for attributes that are missing or malformed.
Result<UsbDeviceInfo> read_usb_device_info(const std::filesystem::path& root,
                                           std::string_view name);

// The report descriptor from <root>/sys/class/hidraw/<name>/device/report_descriptor, which the
// kernel lets be read without opening the device. Fails when it is missing, empty or longer than
// a HID descriptor can be.
Result<std::vector<std::uint8_t>> read_report_descriptor(const std::filesystem::path& root,
                                                         std::string_view name);

// read_usb_device_info with the node paths of that hidraw device under `root`.
Result<HidrawNode> describe_hidraw_node(const std::filesystem::path& root, std::string_view name);

}  // namespace valmon::hid
