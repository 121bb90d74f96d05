/*
 * Builds the two binary blobs FunctionFS expects on ep0, using hid::WireWriter. The v2 descriptors
 * blob carries the same interface, HID and interrupt IN endpoint descriptors twice, once for full
 * speed and once for high speed. The strings blob holds one language. Each blob starts with a
 * magic number and a zero length placeholder, which with_length() fills in once the body is
 * written.
 */
#include "tools/upsgadget/ffs_blobs.h"

#include <linux/hid.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include "platform/hid/sim_wire.h"

namespace valmon::upsgadget {
namespace {

// HID specification version 1.11, as BCD.
constexpr std::uint16_t kHidVersion = 0x0111;
constexpr std::uint16_t kEnglish = 0x0409;
constexpr std::uint8_t kInEndpoint = USB_DIR_IN | 1;
// Polling intervals: 8 ms at full speed, 2^(7-1) microframes (8 ms) at high speed.
constexpr std::uint8_t kFullSpeedInterval = 8;
constexpr std::uint8_t kHighSpeedInterval = 7;
// The three descriptors speed_descriptors() writes: interface, HID and endpoint, counted in the
// header for each speed.
constexpr std::uint32_t kDescriptorsPerSpeed = 3;

void speed_descriptors(hid::WireWriter& out, std::uint16_t report_length,
                       std::uint8_t interface_string, std::uint8_t interval) {
    out.u8(USB_DT_INTERFACE_SIZE).u8(USB_DT_INTERFACE);
    out.u8(0).u8(0).u8(1);  // interface 0, alternate 0, one endpoint
    out.u8(USB_INTERFACE_CLASS_HID).u8(0).u8(0).u8(interface_string);

    out.u8(9).u8(HID_DT_HID).u16(kHidVersion).u8(0);  // not localised
    // One class descriptor follows: the report descriptor's type and length, which the host uses
    // to fetch it.
    out.u8(1).u8(HID_DT_REPORT).u16(report_length);

    out.u8(USB_DT_ENDPOINT_SIZE).u8(USB_DT_ENDPOINT).u8(kInEndpoint);
    out.u8(USB_ENDPOINT_XFER_INT).u16(kInterruptMaxPacket).u8(interval);
}

// The blob with its length filled in at offset 4.
std::vector<std::uint8_t> with_length(const hid::WireWriter& out) {
    // Offset 4 is the u32 written as 0 right after the magic; its bytes go low first, so a 91-byte
    // blob gets 0x5B, 0, 0, 0.
    std::vector<std::uint8_t> blob = out.data();
    const auto length = static_cast<std::uint32_t>(blob.size());
    for (std::size_t i = 0; i < 4; ++i) {
        blob[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return blob;
}

}  // namespace

hid::Result<std::vector<std::uint8_t>> ffs_descriptors(std::size_t report_descriptor_length,
                                                       std::uint8_t interface_string) {
    using Blob = hid::Result<std::vector<std::uint8_t>>;
    // The HID descriptor carries the report length in 16 bits, so 65536 bytes or more cannot be
    // described.
    if (report_descriptor_length > 0xFFFF) {
        return Blob::failure("the report descriptor is too long for a HID descriptor");
    }
    const auto length = static_cast<std::uint16_t>(report_descriptor_length);
    hid::WireWriter out;
    out.u32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2).u32(0);
    // The flags say both a full-speed and a high-speed set follow; the two counts after them are
    // in that order.
    out.u32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    out.u32(kDescriptorsPerSpeed).u32(kDescriptorsPerSpeed);
    speed_descriptors(out, length, interface_string, kFullSpeedInterval);
    speed_descriptors(out, length, interface_string, kHighSpeedInterval);
    return Blob::success(with_length(out));
}

std::vector<std::uint8_t> ffs_strings(std::span<const std::string> strings) {
    hid::WireWriter out;
    // With no strings the blob declares zero languages and holds only the header.
    const bool any = !strings.empty();
    out.u32(FUNCTIONFS_STRINGS_MAGIC).u32(0);
    out.u32(static_cast<std::uint32_t>(strings.size())).u32(any ? 1 : 0);
    if (any) {
        out.u16(kEnglish);
        for (const std::string& text : strings) {
            out.bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            // Each string is NUL-terminated, and the strings follow one another in the span's
            // order.
            out.u8(0);
        }
    }
    return with_length(out);
}

}  // namespace valmon::upsgadget
