#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/hid/backend.h"
#include "platform/hid/element.h"

namespace valmon::hid {

// Whether the descriptor numbers its reports. HID numbers either every report or none, so one
// field with an id tells.
bool uses_report_ids(std::span<const Element> elements);

// An input report as read() on a hidraw node gave it, in the form every report takes here: byte 0
// the report id. The kernel passes unnumbered reports on without an id byte, so 0 goes in front.
std::vector<std::uint8_t> input_report_from_read(std::span<const std::uint8_t> bytes,
                                                 bool numbered);

// A buffer for HIDIOCGFEATURE / HIDIOCGINPUT: `size` bytes (the id byte included, at least 1),
// byte 0 the id the kernel asks the device for. The kernel fills the rest and leaves the id in
// byte 0 also for unnumbered reports, so the answer needs no fixing.
std::vector<std::uint8_t> report_request_buffer(std::uint8_t report_id, std::size_t size);

// The most a hidraw report ioctl takes on every kernel, the id byte included.
inline constexpr std::size_t kMaxHidrawReport = 4096;

// The size of a kernel buffer for a report the caller has `room` bytes for: one byte more, so
// that a longer report shows as such instead of being cut to fit, within kMaxHidrawReport.
std::size_t probe_size(std::size_t room);

// Copies a report the kernel gave into the caller's buffer: its length, or failed when it is
// empty (not even an id byte) or longer than the buffer.
IoResult deliver_report(std::span<const std::uint8_t> report, std::span<std::uint8_t> out);

}  // namespace valmon::hid
