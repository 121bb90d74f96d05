#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hid/backend.h"
#include "platform/hid/device_worker.h"
#include "platform/hid/element.h"
#include "platform/runloop/run_loop.h"

namespace valmon::hid {

// Names a device for as long as it stays plugged in: the backend's key (a sysfs path, a socket
// path, a test's name). A device plugged in again may come back under the same id.
using DeviceId = std::string;

// Property names, as the driver asks for them.
inline constexpr std::string_view kVendorIdKey = "VendorID";
inline constexpr std::string_view kProductIdKey = "ProductID";
inline constexpr std::string_view kVersionNumberKey = "VersionNumber";
inline constexpr std::string_view kLocationIdKey = "LocationID";
inline constexpr std::string_view kMaxFeatureReportSizeKey = "MaxFeatureReportSize";
inline constexpr std::string_view kMaxInputReportSizeKey = "MaxInputReportSize";
inline constexpr std::string_view kMaxOutputReportSizeKey = "MaxOutputReportSize";

// One HID device: its elements (descriptor order, padding included), properties, reports and
// element values. Shared between the manager and its users; once the device is removed every
// operation fails with IoError::gone, while its id, properties and elements stay readable.
//
// Requests run on the device's own worker, off the loop: the *_async calls hand their result
// back on the loop, the others wait for it on the caller's thread (tools and tests that own the
// device alone). Requests run in the order they were made.
//
// Element values come from a cache of the last bytes of each report: a report read or an input
// report refreshes it.
class Device : public std::enable_shared_from_this<Device> {
public:
    // ok: the report as delivered (byte 0 the id). A failure ends the input reports of this
    // opening of the device.
    using InputReportCallback =
        std::function<void(const IoResult& result, ReportType type, std::uint8_t report_id,
                           std::span<const std::uint8_t> report)>;
    using Done = std::function<void(const IoResult& result)>;
    // The report as read (byte 0 the id); empty unless ok.
    using ReportDone =
        std::function<void(const IoResult& result, std::span<const std::uint8_t> report)>;

    // Asks the transport for its descriptor and properties. A descriptor that does not parse
    // leaves the device without elements. The loop must outlive the device.
    static std::shared_ptr<Device> create(runloop::RunLoop& loop, DeviceId id,
                                          std::unique_ptr<DeviceTransport> transport);
    // Only create() can name the key, so every device is owned by a shared_ptr.
    class Key {
        friend class Device;
        Key() = default;
    };
    Device(Key, runloop::RunLoop& loop, DeviceId id, std::unique_ptr<DeviceTransport> transport);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceId& id() const { return id_; }
    const DeviceProperties& properties() const { return properties_; }
    // One of the property names above; nothing for any other name.
    std::optional<std::int64_t> property(std::string_view key) const;
    std::span<const Element> elements() const { return elements_; }
    // Why the descriptor was refused; empty when it parsed.
    const std::string& descriptor_error() const { return descriptor_error_; }
    // Whether a top-level collection has that usage (the UPS is 0x84:0x04).
    bool conforms_to(std::uint16_t usage_page, std::uint16_t usage) const;
    bool removed() const { return removed_; }

    // Opening starts the delivery of input reports on the loop; closing stops it at once and
    // releases the device on the worker, without waiting.
    IoResult open();
    void open_async(Done done);
    void close();
    bool is_open() const { return open_; }

    // How long report and string requests may wait for the device (the transport's word on it);
    // nullopt: as long as the bus allows.
    void set_answer_limit(std::optional<std::chrono::milliseconds> limit);

    // The report with byte 0 its id, as many bytes as the device gave (at most the buffer).
    IoResult get_report(ReportType type, std::uint8_t report_id, std::span<std::uint8_t> buffer);
    // At most `length` bytes.
    void get_report_async(ReportType type, std::uint8_t report_id, std::size_t length,
                          ReportDone done);
    IoResult set_report(ReportType type, std::span<const std::uint8_t> report);

    // The element's value (an index into elements()) from the cache, as extract_value reads it;
    // nothing for a report never read.
    std::optional<std::int64_t> get_value(std::size_t element) const;
    // Reads the element's feature report fresh, changes only the element's bits and writes the
    // report back, so that other fields of the report keep what the device holds. Nothing is
    // written when the read fails. Output elements start from the last output report set.
    IoResult set_value(std::size_t element, std::int64_t value);
    void set_value_async(std::size_t element, std::int64_t value, Done done);

    // Any talk with the device, run on its worker; `done` follows on the loop, unless the device
    // is destroyed first. `work` must own what it touches.
    void run_async(std::function<void(DeviceTransport& transport)> work,
                   std::function<void()> done);
    // Reports read elsewhere (by run_async's work) into the cache, as if read here.
    void keep_report(ReportType type, std::span<const std::uint8_t> report);

    // Replaces the callback; an empty one unregisters. The cache is updated before the call.
    // Capture the device weakly: the callback lives as long as the device.
    void set_input_report_callback(InputReportCallback callback);

    // GET_DESCRIPTOR of string `index` (0..255) into a zeroed buffer: request type 0x80,
    // request 6, value 0x0300 + index, index `language`, length 128. Fails for any other index.
    IoResult get_string_descriptor(std::int64_t index,
                                   std::span<std::uint8_t, kStringDescriptorLength> buffer,
                                   std::uint16_t language = 0);

private:
    friend class DeviceManager;
    using ReportKey = std::pair<ReportType, std::uint8_t>;

    // The manager's word that the device is unplugged: closes it and drops the transport.
    void mark_removed();

    void on_input_ready(unsigned events);
    void start_input();
    void stop_input();
    // The report an element's new value goes into; nullopt when the element takes none.
    std::optional<std::vector<std::uint8_t>> report_for(std::size_t element) const;
    void deliver_input(const IoResult& result, std::span<const std::uint8_t> report);
    void remember_report(ReportType type, std::span<const std::uint8_t> report);
    std::size_t report_length(ReportType type, std::uint8_t report_id) const;
    IoResult unavailable() const;

    runloop::RunLoop& loop_;
    DeviceId id_;
    std::shared_ptr<DeviceTransport> transport_;  // with the worker
    std::unique_ptr<DeviceWorker> worker_;
    DeviceProperties properties_;
    std::vector<Element> elements_;
    std::string descriptor_error_;
    bool removed_{false};
    bool open_{false};
    runloop::SourceId input_watch_{runloop::kNoSource};
    InputReportCallback input_callback_;
    std::vector<std::uint8_t> input_buffer_;
    // Last known bytes of each report, padded to the descriptor's length of that report.
    std::map<ReportKey, std::vector<std::uint8_t>> reports_;
};

}  // namespace valmon::hid
