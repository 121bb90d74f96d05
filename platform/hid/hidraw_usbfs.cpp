/*
 * Performs device-to-host USB control transfers through a device's usbfs node. control_in_transfer
 * fills the kernel's transfer struct and refuses request types that point host-to-device.
 * usbfs_control_in clears the caller's buffer, opens the node for this one call, sets the timeout
 * it was given and runs USBDEVFS_CONTROL. It turns errno into an IoError, with a missing node
 * counting as unsupported and ETIMEDOUT as timed_out.
 */
#include "platform/hid/hidraw_usbfs.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/hid/hidraw_errno.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::hid {

namespace {

// Bit 7 of the request type is the direction, set for device to host.
constexpr std::uint8_t kDirectionIn = 0x80;

}  // namespace

std::optional<usbdevfs_ctrltransfer> control_in_transfer(std::uint8_t request_type,
                                                         std::uint8_t request, std::uint16_t value,
                                                         std::uint16_t index,
                                                         std::span<std::uint8_t> buffer) {
    if ((request_type & kDirectionIn) == 0) {
        return std::nullopt;
    }
    usbdevfs_ctrltransfer transfer{};
    transfer.bRequestType = request_type;
    transfer.bRequest = request;
    transfer.wValue = value;
    transfer.wIndex = index;
    // wLength is 16 bits, so a buffer over 65535 bytes is asked for only 65535.
    transfer.wLength = static_cast<std::uint16_t>(
        std::min<std::size_t>(buffer.size(), std::numeric_limits<std::uint16_t>::max()));
    // A default that usbfs_control_in always overwrites with its timeout argument.
    transfer.timeout = static_cast<std::uint32_t>(kControlTimeout.count());
    transfer.data = buffer.data();
    return transfer;
}

IoResult usbfs_control_in(const std::filesystem::path& node, std::uint8_t request_type,
                          std::uint8_t request, std::uint16_t value, std::uint16_t index,
                          std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) {
    // Cleared first, so any bytes the device leaves unfilled read as zero, even when the call
    // fails.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    auto transfer = control_in_transfer(request_type, request, value, index, buffer);
    if (!transfer) {
        return IoResult::fail(IoError::unsupported);
    }
    const runloop::UniqueFd fd{::open(node.c_str(), O_RDWR | O_CLOEXEC)};
    if (!fd) {
        // A missing usbfs node means control requests cannot be made, not that the device failed.
        return IoResult::fail(errno == ENOENT ? IoError::unsupported : io_error_from_errno(errno));
    }
    transfer->timeout = static_cast<std::uint32_t>(timeout.count());
    const int length = ::ioctl(fd.get(), USBDEVFS_CONTROL, &*transfer);
    if (length < 0) {
        return IoResult::fail(errno == ETIMEDOUT ? IoError::timed_out : io_error_from_errno(errno));
    }
    // The length is the number of bytes received, which may be less than the buffer size.
    return IoResult::done(static_cast<std::size_t>(length));
}

}  // namespace valmon::hid
