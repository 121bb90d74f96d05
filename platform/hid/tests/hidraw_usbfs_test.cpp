/*
 * Checks how a control-in request becomes a usbfs control transfer: fields are copied, wLength is
 * capped at 65535 and the timeout is 1000. Only host-bound requests are accepted, and a missing
 * usbfs node gives unsupported with the caller's buffer zeroed.
 */
#include "platform/hid/hidraw_usbfs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace valmon::hid {
namespace {

TEST(hidraw_usbfs, StringDescriptorRequest) {
    // GET_DESCRIPTOR of string 3 into 128 bytes, as the driver asks for a model name.
    std::array<std::uint8_t, 128> buffer{};
    // The descriptor type goes in the high byte of wValue and string index 3 in the low byte,
    // giving 0x0303.
    const auto transfer = control_in_transfer(0x80, 6, 0x0300 + 3, 0, buffer);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->bRequestType, 0x80);
    EXPECT_EQ(transfer->bRequest, 6);
    EXPECT_EQ(transfer->wValue, 0x0303);
    EXPECT_EQ(transfer->wIndex, 0);
    EXPECT_EQ(transfer->wLength, 128);
    EXPECT_EQ(transfer->data, buffer.data());
    EXPECT_EQ(transfer->timeout, 1000u);
}

TEST(hidraw_usbfs, LengthIsClampedToSixteenBits) {
    std::vector<std::uint8_t> buffer(70000);
    const auto transfer = control_in_transfer(0x80, 6, 0x0301, 0x0409, buffer);
    ASSERT_TRUE(transfer);
    // 70000 bytes cannot be expressed in 16 bits, so the length stops at 65535.
    EXPECT_EQ(transfer->wLength, 65535);
    EXPECT_EQ(transfer->wIndex, 0x0409);
}

TEST(hidraw_usbfs, RefusesDeviceBoundRequests) {
    // Direction bit clear: usbfs would send the buffer to the device.
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_FALSE(control_in_transfer(0x00, 9, 1, 0, buffer));
    // Both request types have bit 7 clear.
    EXPECT_FALSE(control_in_transfer(0x21, 9, 0x0301, 0, buffer));
}

TEST(hidraw_usbfs, MissingNodeIsUnsupportedAndTheBufferZeroed) {
    std::array<std::uint8_t, 128> buffer;
    // Filled with 0x5A first, so an all-zero buffer afterwards shows the failure path cleared it.
    buffer.fill(0x5A);
    const IoResult result =
        usbfs_control_in("/nonexistent/dev/bus/usb/001/002", 0x80, 6, 0x0302, 0, buffer);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), IoError::unsupported);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 128>{}));
}

}  // namespace
}  // namespace valmon::hid
