/*
 * Represents one attached HID device. It parses the report descriptor once at creation and runs
 * transport requests on a DeviceWorker, either waiting for them or, in the async forms, calling
 * Done once the worker has finished. It also watches the transport's input descriptor on the run
 * loop and hands input reports to a callback. Every successful get, set or input report is copied
 * into reports_, keyed by report type and id and sized to the descriptor's report length.
 * get_value reads that cache, and report_for builds output reports from it. After mark_removed,
 * requests and late completions answer gone instead of using the transport's result.
 */
#include "platform/hid/device.h"

#include <algorithm>

#include "platform/hid/descriptor_parser.h"
#include "platform/hid/report_size.h"
#include "platform/hid/value_codec.h"

namespace valmon::hid {
namespace {

// Input reports read in one wake-up at most, so that a chatty device cannot starve the loop.
constexpr int kMaxReportsPerWake = 32;

}  // namespace

// A device whose descriptor fails to parse is still created. It has no elements and keeps the
// message in descriptor_error_, so element lookups find nothing.
std::shared_ptr<Device> Device::create(runloop::RunLoop& loop, DeviceId id,
                                       std::unique_ptr<DeviceTransport> transport) {
    if (!transport) {
        return nullptr;
    }
    auto device = std::make_shared<Device>(Key{}, loop, std::move(id), std::move(transport));
    device->properties_ = device->transport_->properties();
    const std::vector<std::uint8_t> descriptor = device->transport_->report_descriptor();
    auto parsed = parse_report_descriptor(descriptor);
    if (parsed) {
        device->elements_ = std::move(parsed).value();
    } else {
        device->descriptor_error_ = parsed.error();
    }
    return device;
}

// input_buffer_ holds kMaxReportBytes, the largest report the parser lets a descriptor describe,
// report id byte included.
Device::Device(Key, runloop::RunLoop& loop, DeviceId id, std::unique_ptr<DeviceTransport> transport)
    : loop_{loop},
      id_{std::move(id)},
      transport_{std::move(transport)},
      worker_{std::make_unique<DeviceWorker>(loop, transport_)},
      input_buffer_(kMaxReportBytes) {}

// Closing on destruction removes the input watch, so the loop no longer calls on_input_ready for
// this device.
Device::~Device() {
    close();
}

std::optional<std::int64_t> Device::property(std::string_view key) const {
    if (key == kVendorIdKey) {
        return properties_.vendor_id;
    }
    if (key == kProductIdKey) {
        return properties_.product_id;
    }
    if (key == kVersionNumberKey) {
        return properties_.version_number;
    }
    if (key == kLocationIdKey) {
        return properties_.location_id;
    }
    // Report sizes come from the parsed elements, not from the transport.
    if (key == kMaxFeatureReportSizeKey) {
        return static_cast<std::int64_t>(max_report_size(elements_, ReportType::feature));
    }
    if (key == kMaxInputReportSizeKey) {
        return static_cast<std::int64_t>(max_report_size(elements_, ReportType::input));
    }
    if (key == kMaxOutputReportSizeKey) {
        return static_cast<std::int64_t>(max_report_size(elements_, ReportType::output));
    }
    return std::nullopt;
}

bool Device::conforms_to(std::uint16_t usage_page, std::uint16_t usage) const {
    return std::any_of(elements_.begin(), elements_.end(), [&](const Element& e) {
        // Only top-level collections count; an empty parent means no collection encloses the
        // element.
        return e.is_collection() && !e.parent && e.usage_page == usage_page && e.usage == usage;
    });
}

IoResult Device::unavailable() const {
    return IoResult::fail(removed_ ? IoError::gone : IoError::not_open);
}

// Input watching starts only after the transport reports a successful open.
IoResult Device::open() {
    if (removed_) {
        return unavailable();
    }
    IoResult result = IoResult::fail(IoError::failed);
    worker_->run_and_wait([&result](DeviceTransport& transport) { result = transport.open(); });
    if (result) {
        start_input();
    }
    return result;
}

void Device::open_async(Done done) {
    if (removed_) {
        done(unavailable());
        return;
    }
    // Shared because both the work and the completion run after open_async has returned.
    auto result = std::make_shared<IoResult>(IoResult::fail(IoError::failed));
    worker_->submit([result](DeviceTransport& transport) { *result = transport.open(); },
                    [this, result, done = std::move(done)] {
                        // Gone meanwhile: the close queued by the removal follows this open.
                        if (removed_) {
                            done(unavailable());
                            return;
                        }
                        if (*result) {
                            start_input();
                        }
                        done(*result);
                    });
}

void Device::start_input() {
    open_ = true;
    // A second open adds no second watch. A transport without an input descriptor (negative) gets
    // no watch, and the open still succeeds.
    if (input_watch_ == runloop::kNoSource && transport_->input_fd() >= 0) {
        input_watch_ = loop_.add_fd(transport_->input_fd(), runloop::kReadable,
                                    [this](unsigned events) { on_input_ready(events); });
    }
}

// Input watching stops before the transport's close is handed to the worker.
void Device::close() {
    stop_input();
    open_ = false;
    worker_->finish([](DeviceTransport& transport) { transport.close(); });
}

void Device::stop_input() {
    if (input_watch_ != runloop::kNoSource) {
        loop_.remove(input_watch_);
        input_watch_ = runloop::kNoSource;
    }
}

// removed_ is set after the close. Each request entry point tests it, so later requests answer
// gone rather than not_open.
void Device::mark_removed() {
    close();
    removed_ = true;
    // Requests on their way still come back (failed, most likely) while someone holds the
    // device; the worker and the transport go with the device.
    // Callbacks may hold what holds the device; they are never called again.
    input_callback_ = nullptr;
}

std::size_t Device::report_length(ReportType type, std::uint8_t report_id) const {
    return report_size(elements_, type, report_id);
}

// The first byte is taken as the report id. A shorter report is zero-padded to the descriptor's
// length and a longer one is cut, so 3 bytes for a 5-byte report end in 2 zeros. Reports whose id
// has no size in the descriptor are not kept.
void Device::remember_report(ReportType type, std::span<const std::uint8_t> report) {
    if (report.empty()) {
        return;
    }
    const std::size_t length = report_length(type, report[0]);
    if (length == 0) {
        return;
    }
    std::vector<std::uint8_t> bytes(length, 0);
    std::copy_n(report.begin(), std::min(length, report.size()), bytes.begin());
    reports_[{type, report[0]}] = std::move(bytes);
}

// Lets code outside the device fill the cache by the same rule as the device's own requests.
void Device::keep_report(ReportType type, std::span<const std::uint8_t> report) {
    remember_report(type, report);
}

// Ignored after removal; otherwise the new limit is applied on the worker, like every other
// transport call.
void Device::set_answer_limit(std::optional<std::chrono::milliseconds> limit) {
    if (!removed_) {
        worker_->run_and_wait(
            [limit](DeviceTransport& transport) { transport.set_answer_limit(limit); });
    }
}

IoResult Device::get_report(ReportType type, std::uint8_t report_id,
                            std::span<std::uint8_t> buffer) {
    if (removed_) {
        return unavailable();
    }
    IoResult result = IoResult::fail(IoError::failed);
    worker_->run_and_wait([&](DeviceTransport& transport) {
        result = transport.get_report(type, report_id, buffer);
    });
    if (result) {
        // Only the bytes the transport reported are cached.
        remember_report(type, buffer.first(result.length()));
    }
    return result;
}

namespace {

// A request's bytes and outcome, owned jointly by the worker's work and the loop's Done.
struct Exchange {
    std::vector<std::uint8_t> bytes;
    IoResult result{IoResult::fail(IoError::failed)};
};

}  // namespace

void Device::get_report_async(ReportType type, std::uint8_t report_id, std::size_t length,
                              ReportDone done) {
    // Length 0 is refused because byte 0 must hold the report id.
    if (removed_ || length == 0) {
        done(removed_ ? unavailable() : IoResult::fail(IoError::failed), {});
        return;
    }
    auto exchange = std::make_shared<Exchange>();
    exchange->bytes.assign(length, 0);
    exchange->bytes[0] = report_id;
    worker_->submit(
        [exchange, type, report_id](DeviceTransport& transport) {
            exchange->result = transport.get_report(type, report_id, exchange->bytes);
        },
        [this, exchange, type, done = std::move(done)] {
            // Checked again on completion, since the device may have been removed while the
            // request sat on the worker.
            if (removed_) {
                done(unavailable(), {});
                return;
            }
            const IoResult& result = exchange->result;
            // On failure the report is empty. On success its length is capped at the buffer,
            // whatever length the transport claims.
            const auto report =
                std::span<const std::uint8_t>(exchange->bytes)
                    .first(result ? std::min(result.length(), exchange->bytes.size()) : 0);
            if (result) {
                remember_report(type, report);
            }
            done(result, report);
        });
}

IoResult Device::set_report(ReportType type, std::span<const std::uint8_t> report) {
    if (removed_) {
        return unavailable();
    }
    IoResult result = IoResult::fail(IoError::failed);
    worker_->run_and_wait(
        [&](DeviceTransport& transport) { result = transport.set_report(type, report); });
    if (result) {
        remember_report(type, report);
    }
    return result;
}

std::optional<std::int64_t> Device::get_value(std::size_t element) const {
    if (element >= elements_.size()) {
        return std::nullopt;
    }
    const Element& e = elements_[element];
    const auto type = e.report_type();
    if (!type) {
        return std::nullopt;
    }
    const auto cached = reports_.find({*type, e.report_id});
    if (cached == reports_.end()) {
        return std::nullopt;
    }
    return extract_value(cached->second, e);
}

std::optional<std::vector<std::uint8_t>> Device::report_for(std::size_t element) const {
    if (element >= elements_.size()) {
        return std::nullopt;
    }
    const Element& e = elements_[element];
    const auto type = e.report_type();
    // Input and collection elements have no report to write into, so only feature and output
    // elements get one.
    if (type != ReportType::feature && type != ReportType::output) {
        return std::nullopt;
    }
    // Output elements start from the last output report set.
    if (const auto cached = reports_.find({*type, e.report_id});
        *type == ReportType::output && cached != reports_.end()) {
        return cached->second;
    }
    // Otherwise the result is a zeroed report of the descriptor's length with the id in byte 0.
    // For feature elements, write_value then overwrites it with a fresh read.
    const std::size_t length = report_length(*type, e.report_id);
    if (length == 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> report(length, 0);
    report[0] = e.report_id;
    return report;
}

namespace {

// On the worker: a feature report is read fresh, not taken from the cache, as the device may
// have changed its other fields since.
IoResult write_value(DeviceTransport& transport, const Element& element, std::int64_t value,
                     std::vector<std::uint8_t>& report) {
    if (element.report_type() == ReportType::feature) {
        const IoResult read = transport.get_report(ReportType::feature, element.report_id, report);
        if (!read) {
            return read;
        }
        // Bytes past what the device returned are zeroed, so a short read leaves nothing from the
        // base report behind.
        std::fill(report.begin() + static_cast<std::ptrdiff_t>(read.length()), report.end(), 0);
    }
    // When insert_value refuses the value, no set request is sent.
    if (!insert_value(report, element, value)) {
        return IoResult::fail(IoError::failed);
    }
    return transport.set_report(*element.report_type(), report);
}

}  // namespace

IoResult Device::set_value(std::size_t element, std::int64_t value) {
    auto report = report_for(element);
    if (!report) {
        return IoResult::fail(IoError::failed);
    }
    if (removed_) {
        return unavailable();
    }
    IoResult result = IoResult::fail(IoError::failed);
    const Element& e = elements_[element];
    // write_value fills report in place, so on success it holds the bytes that were sent, and
    // those become the cached report.
    worker_->run_and_wait(
        [&](DeviceTransport& transport) { result = write_value(transport, e, value, *report); });
    if (result) {
        remember_report(*e.report_type(), *report);
    }
    return result;
}

void Device::set_value_async(std::size_t element, std::int64_t value, Done done) {
    auto report = report_for(element);
    if (!report || removed_) {
        done(removed_ ? unavailable() : IoResult::fail(IoError::failed));
        return;
    }
    auto exchange = std::make_shared<Exchange>();
    exchange->bytes = std::move(*report);
    // The element is copied by value because the work runs on the worker after this call has
    // returned.
    const Element e = elements_[element];
    worker_->submit(
        [exchange, e, value](DeviceTransport& transport) {
            exchange->result = write_value(transport, e, value, exchange->bytes);
        },
        [this, exchange, type = *e.report_type(), done = std::move(done)] {
            if (removed_) {
                done(unavailable());
                return;
            }
            if (exchange->result) {
                remember_report(type, exchange->bytes);
            }
            done(exchange->result);
        });
}

// Direct access to the transport on the worker, with no removal check.
void Device::run_async(std::function<void(DeviceTransport& transport)> work,
                       std::function<void()> done) {
    worker_->submit(std::move(work), std::move(done));
}

void Device::set_input_report_callback(InputReportCallback callback) {
    input_callback_ = std::move(callback);
}

IoResult Device::get_string_descriptor(std::int64_t index,
                                       std::span<std::uint8_t, kStringDescriptorLength> buffer,
                                       std::uint16_t language) {
    // The buffer is zeroed first, so a removed device leaves it all zeros.
    std::fill(buffer.begin(), buffer.end(), 0);
    if (removed_) {
        return unavailable();
    }
    IoResult result = IoResult::fail(IoError::failed);
    worker_->run_and_wait([&](DeviceTransport& transport) {
        result = read_string_descriptor(transport, index, buffer, language);
    });
    return result;
}

void Device::on_input_ready(unsigned events) {
    // The callback may drop the last other owner of this device.
    const std::shared_ptr<Device> self = shared_from_this();
    // Reads at most kMaxReportsPerWake reports per wake, then returns to the loop.
    for (int i = 0; i < kMaxReportsPerWake; ++i) {
        // Nobody left to hear the rest: the device goes away as this returns.
        if (input_watch_ == runloop::kNoSource || !transport_ || self.use_count() == 1) {
            return;
        }
        const IoResult result = transport_->read_input_report(input_buffer_);
        // Hang-up and error events only matter once a read yields nothing, so pending reports are
        // still delivered first.
        const bool hung_up = (events & (runloop::kHangup | runloop::kError)) != 0;
        if (result.ok() && result.length() > 0) {
            deliver_input(result, std::span(input_buffer_).first(result.length()));
            continue;
        }
        if (result.ok() && !hung_up) {
            continue;  // an empty report carries nothing; the ones after it still count
        }
        // would_block without a hang-up means the queue is drained, so the device waits for the
        // next wake.
        if (!result.ok() && result.error() == IoError::would_block && !hung_up) {
            return;
        }
        // A broken transport would wake the loop forever.
        stop_input();
        // The failure is reported once with an empty report; an empty successful read on hang-up
        // is reported as failed.
        deliver_input(result.ok() ? IoResult::fail(IoError::failed) : result, {});
        return;
    }
}

void Device::deliver_input(const IoResult& result, std::span<const std::uint8_t> report) {
    if (result) {
        // Cached before the callback runs, so get_value called inside the callback already sees
        // this report.
        remember_report(ReportType::input, report);
    }
    if (!input_callback_) {
        return;
    }
    // A copy: the callback may replace or unregister itself.
    const InputReportCallback callback = input_callback_;
    // The report id passed is byte 0 of the report, or 0 when the report is empty.
    callback(result, ReportType::input, report.empty() ? 0 : report[0], report);
}

}  // namespace valmon::hid
