#pragma once

#include <linux/usbdevice_fs.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/hid/backend.h"

namespace valmon::hid {

// A control request blocks the run loop until the device answers; a sound device answers a
// string descriptor request within a few milliseconds.
inline constexpr std::chrono::milliseconds kControlTimeout{1000};

// The usbfs transfer of a control-in request into `buffer` (wLength is its size, at most 65535).
// nullopt for a request whose direction bit (0x80) says device-bound: that would send `buffer`.
std::optional<usbdevfs_ctrltransfer> control_in_transfer(std::uint8_t request_type,
                                                         std::uint8_t request, std::uint16_t value,
                                                         std::uint16_t index,
                                                         std::span<std::uint8_t> buffer);

// Sends a control-in request to the USB device at usbfs `node`. `buffer` is zeroed first, so
// bytes past the returned length are never stale. unsupported when the node does not exist
// (no usbfs on this machine), gone when the device went away, timed_out when it did not answer
// within `timeout`.
IoResult usbfs_control_in(const std::filesystem::path& node, std::uint8_t request_type,
                          std::uint8_t request, std::uint16_t value, std::uint16_t index,
                          std::span<std::uint8_t> buffer,
                          std::chrono::milliseconds timeout = kControlTimeout);

}  // namespace valmon::hid
