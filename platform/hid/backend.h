#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/element.h"

namespace valmon::hid {

// What a backend offers the device manager: one transport per HID device, and a source that
// lists the devices and follows their plugging. Backends: hidraw (a real UPS) and sim (a
// simulated one). Requests (open, close, reports, control requests) may wait on the device and
// are made off the loop, one at a time; input_fd() and read_input_report() are called on the loop
// and never block.

enum class IoError : std::uint8_t {
    not_open,     // the call needs open() first
    would_block,  // nothing to read now (input reports only)
    gone,         // the device went away
    unsupported,  // this transport cannot do that (e.g. no USB device for control requests)
    failed,       // any other failure: the device refused, timed out, or its reply did not fit
    timed_out,    // no answer within the limit set by set_answer_limit()
};

std::string_view to_string(IoError error);

// A length (bytes read or written) or why the call failed.
class IoResult {
public:
    static IoResult done(std::size_t length) { return IoResult{length, IoError::failed, true}; }
    static IoResult fail(IoError error) { return IoResult{0, error, false}; }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    std::size_t length() const { return length_; }  // 0 unless ok()
    IoError error() const { return error_; }        // only when !ok()

private:
    IoResult(std::size_t length, IoError error, bool ok)
        : length_{length}, error_{error}, ok_{ok} {}

    std::size_t length_;
    IoError error_;
    bool ok_;
};

// Identity of the device as its bus gives it.
struct DeviceProperties {
    std::uint32_t vendor_id{0};
    std::uint32_t product_id{0};
    std::uint32_t version_number{0};  // bcdDevice
    std::uint32_t location_id{0};     // 0 when the bus gives none

    friend bool operator==(const DeviceProperties&, const DeviceProperties&) = default;
};

// One HID device. Report buffers always hold the report id in byte 0 and the report's data from
// byte 1 on, also when the descriptor declares no report ids (byte 0 is then 0): a transport
// adds or strips that byte where its own bus differs.
class DeviceTransport {
public:
    virtual ~DeviceTransport() = default;

    // Known without opening the device. The descriptor may be empty when it could not be read.
    virtual std::vector<std::uint8_t> report_descriptor() const = 0;
    virtual DeviceProperties properties() const = 0;

    // open() on an open transport succeeds and changes nothing; close() on a closed one does
    // nothing. The destructor closes.
    virtual IoResult open() = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;

    // Reads report `report_id` of that type (input or feature) into `buffer`, which has room for
    // the longest report the caller accepts; the length is that of the report, id byte included.
    // A report longer than the buffer fails; it is never written past the buffer's end.
    virtual IoResult get_report(ReportType type, std::uint8_t report_id,
                                std::span<std::uint8_t> buffer) = 0;
    // Writes a feature or output report; `report[0]` is its id. The length is what was sent.
    virtual IoResult set_report(ReportType type, std::span<const std::uint8_t> report) = 0;

    // How long a report read or control request may wait for the device before it gives up with
    // timed_out; nullopt: as long as the bus allows. A request that ran out leaves the device
    // out of step: every request fails with timed_out at once until it is closed. Transports
    // that answer at once may ignore the limit.
    virtual void set_answer_limit(std::optional<std::chrono::milliseconds> limit) {
        static_cast<void>(limit);
    }

    // A transport that answers from memory, never waiting on a device: its requests may run on
    // the loop itself.
    virtual bool answers_at_once() const { return false; }

    // Readable (for epoll) when an input report may be read; -1 while closed.
    virtual int input_fd() const = 0;
    // One input report into `buffer` without blocking: would_block when none is pending, gone
    // when the device went away. A report longer than the buffer fails and is dropped.
    virtual IoResult read_input_report(std::span<std::uint8_t> buffer) = 0;

    // A standard control-in request to the USB device behind the HID interface (string
    // descriptors). May answer unsupported. The length is what the device returned.
    virtual IoResult control_in(std::uint8_t request_type, std::uint8_t request,
                                std::uint16_t value, std::uint16_t index,
                                std::span<std::uint8_t> buffer) = 0;
};

// The standard GET_DESCRIPTOR request for a string descriptor, as the driver issues it.
inline constexpr std::uint8_t kStringRequestType = 0x80;  // device to host, standard, device
inline constexpr std::uint8_t kGetDescriptorRequest = 6;
inline constexpr std::uint16_t kStringDescriptorValue = 0x0300;  // plus the string index
inline constexpr std::size_t kStringDescriptorLength = 128;
// The language a device's strings are asked in when its list of languages names none.
inline constexpr std::uint16_t kEnglishUsLanguage = 0x0409;

// GET_DESCRIPTOR of string `index` (0..255) into a zeroed buffer: request type 0x80, request 6,
// value 0x0300 + index, index `language`. Fails for any other index.
IoResult read_string_descriptor(DeviceTransport& transport, std::int64_t index,
                                std::span<std::uint8_t> buffer, std::uint16_t language);

// A device as the source reports it. The key is stable for as long as the device stays
// plugged in: the same key names it in its "removed" event. A device plugged in again may come
// back under the same key.
enum class DeviceEventKind : std::uint8_t { added, removed };

struct DeviceEvent {
    DeviceEventKind kind{DeviceEventKind::added};
    std::string key;
    std::unique_ptr<DeviceTransport> transport;  // added only; closed
};

// The HID devices of the machine (or of a simulation) and their plugging.
//
// The watch is live from construction, before the first present(): a device plugged in between
// may thus be both listed and reported as added, and the manager ignores an "added" for a key it
// holds and a "removed" for a key it does not know.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;

    // The devices present now, as "added" events.
    virtual std::vector<DeviceEvent> present() = 0;

    // Readable (for epoll) when plug events are pending; -1 when the source never reports any.
    virtual int watch_fd() const = 0;
    // The pending events, oldest first, without blocking; empty when there are none.
    virtual std::vector<DeviceEvent> read_events() = 0;
};

}  // namespace valmon::hid
