/*
 * Reads what sysfs under a given root says about a hidraw node. It checks the name, resolves the
 * class link to the HID device, climbs to the USB interface and the USB device, and reads their
 * attributes. Each attribute is read as one short line and parsed strictly: whole text, bounded
 * digit count, checked range. The results feed HidrawNode, along with the /dev and usbfs paths
 * built from the bus and device numbers.
 */
#include "platform/hid/hidraw_sysfs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/hid/descriptor_parser.h"

namespace valmon::hid {

namespace fs = std::filesystem;

namespace {

// Every attribute we read is a short line; anything longer is not what we expect.
constexpr std::size_t kMaxAttributeSize = 64;
// The most port nibbles that fit below the bus byte: 6 × 4 = 24 bits.
constexpr std::size_t kMaxPorts = 6;
// A port must fit in one 4-bit nibble.
constexpr unsigned kMaxPortInNibble = 15;

std::optional<std::string> read_attribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One byte more than allowed is read, so an overlong attribute shows as length 65 and is
    // rejected.
    std::array<char, kMaxAttributeSize + 1> buffer{};
    in.read(buffer.data(), buffer.size());
    const auto length = static_cast<std::size_t>(in.gcount());
    // A file shorter than the buffer sets eof and fail but not bad, so only bad counts as an
    // error.
    if (length > kMaxAttributeSize || in.bad()) {
        return std::nullopt;
    }
    std::string text(buffer.data(), length);
    // Drops the trailing newline sysfs writes, so "046d\n" becomes "046d".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Parses all of `text` as an unsigned number of at most `max_digits` digits.
template <class T>
std::optional<T> parse_number(std::string_view text, int base, std::size_t max_digits) {
    // The digit limit keeps values in range for the type: 4 hex digits are at most 0xffff.
    if (text.empty() || text.size() > max_digits) {
        return std::nullopt;
    }
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // ptr != end rejects trailing characters, so "12x" fails instead of giving 12.
    if (ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint16_t> parse_hex16(std::string_view text) {
    return parse_number<std::uint16_t>(text, 16, 4);
}

// Bus and device numbers start at 1.
std::optional<std::uint8_t> parse_usb_number(std::string_view text) {
    // Up to 3 decimal digits parse as at most 999, then 0 and anything above 255 are refused.
    const auto value = parse_number<unsigned>(text, 10, 3);
    if (!value || *value == 0 || *value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

template <class Parse>
auto read_as(const fs::path& dir, const char* file, Parse parse) -> decltype(parse("")) {
    const auto text = read_attribute(dir / file);
    if (!text) {
        return std::nullopt;
    }
    return parse(*text);
}

template <class T>
Result<T> missing(std::string_view attribute) {
    return Result<T>::failure("missing or malformed USB attribute " + std::string(attribute));
}

}  // namespace

bool is_hidraw_name(std::string_view name) {
    constexpr std::string_view kPrefix = "hidraw";
    // A bare "hidraw" is refused, and so is a name over 16 characters. Digits only after the
    // prefix rule out '/' and "..".
    if (!name.starts_with(kPrefix) || name.size() == kPrefix.size() || name.size() > 16) {
        return false;
    }
    const std::string_view number = name.substr(kPrefix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> location_id(std::uint8_t busnum, std::string_view devpath) {
    // Trace for busnum 3 and "1.4.2". Start with 0x03000000. Port 1 shifted by 20 adds 0x00100000,
    // port 4 shifted by 16 adds 0x00040000, and port 2 shifted by 12 adds 0x00002000. The result
    // is 0x03142000.
    std::uint32_t location = std::uint32_t{busnum} << 24;
    std::size_t ports = 0;
    while (true) {
        const std::size_t dot = devpath.find('.');
        const auto port = parse_number<unsigned>(devpath.substr(0, dot), 10, 3);
        // An empty segment (as in "1..2"), port 0, a port above 15 or a seventh port all fail. The
        // count is checked before the shift, so the shift is never negative.
        if (!port || *port == 0 || *port > kMaxPortInNibble || ports == kMaxPorts) {
            return std::nullopt;
        }
        location |= *port << (20 - 4 * ports);
        ++ports;
        // No dot left means this was the last port.
        if (dot == std::string_view::npos) {
            return location;
        }
        devpath.remove_prefix(dot + 1);
    }
}

fs::path usbfs_node_path(const fs::path& root, std::uint8_t busnum, std::uint8_t devnum) {
    std::array<char, 16> name{};
    // Three zero-padded digits each: bus 1, device 5 gives "001/005". The 16-byte buffer holds
    // "255/255" with room to spare.
    std::snprintf(name.data(), name.size(), "%03u/%03u", unsigned{busnum}, unsigned{devnum});
    return root / "dev/bus/usb" / name.data();
}

Result<UsbDeviceInfo> read_usb_device_info(const fs::path& root, std::string_view name) {
    using R = Result<UsbDeviceInfo>;
    if (!is_hidraw_name(name)) {
        return R::failure("not a hidraw name");
    }
    std::error_code ec;
    // canonical resolves the symlinks, so parent_path() climbs the real device tree and not the
    // class directory.
    const fs::path hid = fs::canonical(root / "sys/class/hidraw" / name / "device", ec);
    if (ec) {
        return R::failure("no such hidraw device");
    }
    // A USB HID device sits on a USB interface, which sits on the USB device. Other buses have
    // no interface here (a Bluetooth HID device sits on a connection, even behind a USB dongle).
    const fs::path interface = hid.parent_path();
    // Only a USB interface directory has bInterfaceNumber, so this tells USB from the other buses.
    if (!fs::exists(interface / "bInterfaceNumber", ec)) {
        return R::failure("not a USB HID device");
    }
    UsbDeviceInfo info;
    info.usb_dir = interface.parent_path();
    const auto vendor = read_as(info.usb_dir, "idVendor", parse_hex16);
    if (!vendor) {
        return missing<UsbDeviceInfo>("idVendor");
    }
    const auto product = read_as(info.usb_dir, "idProduct", parse_hex16);
    if (!product) {
        return missing<UsbDeviceInfo>("idProduct");
    }
    const auto version = read_as(info.usb_dir, "bcdDevice", parse_hex16);
    if (!version) {
        return missing<UsbDeviceInfo>("bcdDevice");
    }
    const auto busnum = read_as(info.usb_dir, "busnum", parse_usb_number);
    if (!busnum) {
        return missing<UsbDeviceInfo>("busnum");
    }
    const auto devnum = read_as(info.usb_dir, "devnum", parse_usb_number);
    if (!devnum) {
        return missing<UsbDeviceInfo>("devnum");
    }
    info.vendor_id = *vendor;
    info.product_id = *product;
    info.version = *version;
    info.busnum = *busnum;
    info.devnum = *devnum;
    // The location is only a property; a device whose port path does not fit still works.
    const auto devpath = read_attribute(info.usb_dir / "devpath");
    // A devpath that is missing or does not fit gives location 0, not a failure.
    info.location_id = devpath ? location_id(*busnum, *devpath).value_or(0) : 0;
    return R::success(std::move(info));
}

Result<std::vector<std::uint8_t>> read_report_descriptor(const fs::path& root,
                                                         std::string_view name) {
    using R = Result<std::vector<std::uint8_t>>;
    if (!is_hidraw_name(name)) {
        return R::failure("not a hidraw name");
    }
    std::ifstream in(root / "sys/class/hidraw" / name / "device/report_descriptor",
                     std::ios::binary);
    if (!in) {
        return R::failure("no report descriptor");
    }
    // One byte past the maximum, so a descriptor that is too long shows as such.
    std::vector<std::uint8_t> descriptor(kMaxDescriptorSize + 1);
    in.read(reinterpret_cast<char*>(descriptor.data()),
            static_cast<std::streamsize>(descriptor.size()));
    // A short read sets eof and fail but not bad, so only bad means the read failed.
    if (in.bad()) {
        return R::failure("report descriptor unreadable");
    }
    descriptor.resize(static_cast<std::size_t>(in.gcount()));
    if (descriptor.empty() || descriptor.size() > kMaxDescriptorSize) {
        return R::failure("report descriptor empty or too long");
    }
    return R::success(std::move(descriptor));
}

Result<HidrawNode> describe_hidraw_node(const fs::path& root, std::string_view name) {
    // Passes the error message of read_usb_device_info on unchanged.
    auto usb = read_usb_device_info(root, name);
    if (!usb) {
        return Result<HidrawNode>::failure(usb.error());
    }
    HidrawNode node;
    node.name = std::string(name);
    node.node = root / "dev" / name;
    // The usbfs path is built from the numbers just read; the report descriptor is not read here.
    node.usbfs_node = usbfs_node_path(root, usb.value().busnum, usb.value().devnum);
    node.usb = std::move(usb).value();
    return Result<HidrawNode>::success(std::move(node));
}

}  // namespace valmon::hid
