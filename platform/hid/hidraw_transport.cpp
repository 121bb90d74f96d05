/*
 * Implements DeviceTransport over a hidraw node. Reports go through the hidraw descriptor with
 * read, write and the feature/input ioctls. Control requests go through the device's usbfs node,
 * opened for each call. The descriptor given at construction decides whether input reads get a 0
 * id byte in front. Every request needs open() first. get_report and control_in can be bounded by
 * set_answer_limit. Once one of them runs over, get_report, set_report and control_in fail with
 * timed_out until close() clears overrun_.
 */
#include "platform/hid/hidraw_transport.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/hid/bounded_call.h"
#include "platform/hid/descriptor_parser.h"
#include "platform/hid/hidraw_errno.h"
#include "platform/hid/hidraw_report.h"
#include "platform/hid/hidraw_usbfs.h"

namespace valmon::hid {

namespace {

// A descriptor that does not parse counts as unnumbered.
bool declares_report_ids(std::span<const std::uint8_t> descriptor) {
    const auto elements = parse_report_descriptor(descriptor);
    return elements && uses_report_ids(elements.value());
}

// HIDIOCGRDESC, for a kernel whose sysfs does not show the descriptor: empty on any failure.
std::vector<std::uint8_t> descriptor_from_node(const std::filesystem::path& node) {
    // Opened read-only just for the two ioctls, and closed on return by UniqueFd.
    const runloop::UniqueFd fd{::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    int size = 0;
    // The size is checked against kMaxDescriptorSize before it goes into descriptor.size.
    if (!fd || ::ioctl(fd.get(), HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 ||
        static_cast<std::size_t>(size) > kMaxDescriptorSize) {
        return {};
    }
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<std::uint32_t>(size);
    if (::ioctl(fd.get(), HIDIOCGRDESC, &descriptor) < 0) {
        return {};
    }
    // Copies only the bytes the kernel reported.
    return {descriptor.value, descriptor.value + descriptor.size};
}

IoResult fail_from_errno() {
    // Reads errno at once, so it must be called straight after the call that failed.
    return IoResult::fail(io_error_from_errno(errno));
}

}  // namespace

HidrawTransport::HidrawTransport(HidrawNode node, std::vector<std::uint8_t> descriptor)
    : node_{std::move(node)},
      descriptor_{std::move(descriptor)},
      numbered_{declares_report_ids(descriptor_)} {}

DeviceProperties HidrawTransport::properties() const {
    return DeviceProperties{
        .vendor_id = node_.usb.vendor_id,
        .product_id = node_.usb.product_id,
        .version_number = node_.usb.version,
        .location_id = node_.usb.location_id,
    };
}

IoResult HidrawTransport::open() {
    // A second open() succeeds without doing anything.
    if (fd_) {
        return IoResult::done(0);
    }
    // O_NONBLOCK makes read_input_report answer EAGAIN, mapped to would_block, when no report is
    // waiting instead of blocking.
    runloop::UniqueFd fd{::open(node_.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)};
    if (!fd) {
        return fail_from_errno();
    }
    fd_ = std::move(fd);
    return IoResult::done(0);
}

IoResult HidrawTransport::get_report(ReportType type, std::uint8_t report_id,
                                     std::span<std::uint8_t> buffer) {
    if (!fd_) {
        return IoResult::fail(IoError::not_open);
    }
    if (overrun_) {
        return IoResult::fail(IoError::timed_out);
    }
    // Output reports cannot be read back.
    if (type == ReportType::output) {
        return IoResult::fail(IoError::unsupported);
    }
    if (buffer.empty()) {
        return IoResult::fail(IoError::failed);
    }
    // A buffer of 8 gives a 9-byte request, with report_id in byte 0.
    auto request = report_request_buffer(report_id, probe_size(buffer.size()));
    // The ioctl number encodes the request length, so it is built per call.
    const unsigned long command =
        type == ReportType::feature ? HIDIOCGFEATURE(request.size()) : HIDIOCGINPUT(request.size());
    const auto [length, error] =
        limit_ ? ask_within(*limit_, command, request) : ask_now(fd_.get(), command, request);
    if (length < 0) {
        // The bus's own limit ran out: no answer, told apart from a refusal.
        return noted(
            IoResult::fail(error == ETIMEDOUT ? IoError::timed_out : io_error_from_errno(error)));
    }
    // The min keeps the span inside request even if the ioctl reports more than it holds.
    const auto got = std::span<const std::uint8_t>(request).first(
        std::min(static_cast<std::size_t>(length), request.size()));
    // A 9-byte answer for an 8-byte buffer fails here and is not cut short.
    return deliver_report(got, buffer);
}

IoResult HidrawTransport::noted(IoResult result) {
    // Sticky: once set it stays set, whatever later results say, until close().
    overrun_ = overrun_ || (!result && result.error() == IoError::timed_out);
    return result;
}

HidrawTransport::IoctlAnswer HidrawTransport::ask_now(int fd, unsigned long command,
                                                      std::vector<std::uint8_t>& request) {
    const int length = ::ioctl(fd, command, request.data());
    // errno is taken right after the ioctl, before anything else can change it.
    return {length, length < 0 ? errno : 0};
}

// The kernel waits for the device as long as USB allows (seconds), and neither O_NONBLOCK nor a
// signal cuts that short: the request goes to a thread of its own, with its own file descriptor
// and buffer, and is left to end alone when it runs over.
HidrawTransport::IoctlAnswer HidrawTransport::ask_within(std::chrono::milliseconds limit,
                                                         unsigned long command,
                                                         std::vector<std::uint8_t>& request) {
    // If close() runs while the thread is still in the ioctl, this duplicate keeps the file open
    // for it.
    runloop::UniqueFd own{::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0)};
    if (!own) {
        return {-1, errno};
    }
    auto answer = call_within(limit, [fd = std::move(own), command, bytes = request]() mutable {
        const IoctlAnswer answer = ask_now(fd.get(), command, bytes);
        return std::pair{answer, std::move(bytes)};
    });
    // No answer in time: request is left as it was, and the failure is reported as ETIMEDOUT.
    if (!answer) {
        return {-1, ETIMEDOUT};
    }
    // An answer in time: the thread's filled bytes replace the request.
    request = std::move(answer->second);
    return answer->first;
}

IoResult HidrawTransport::set_report(ReportType type, std::span<const std::uint8_t> report) {
    if (!fd_) {
        return IoResult::fail(IoError::not_open);
    }
    if (overrun_) {
        return IoResult::fail(IoError::timed_out);
    }
    // The same cap as the hidraw report ioctls, id byte included.
    if (report.empty() || report.size() > kMaxHidrawReport) {
        return IoResult::fail(IoError::failed);
    }
    switch (type) {
        case ReportType::feature:
            return set_feature(report);
        case ReportType::output:
            return write_output(report);
        // Input reports cannot be sent to the device.
        case ReportType::input:
            break;
    }
    return IoResult::fail(IoError::unsupported);
}

IoResult HidrawTransport::set_feature(std::span<const std::uint8_t> report) {
    // The ioctl takes a writable buffer although it only reads it.
    std::vector<std::uint8_t> copy(report.begin(), report.end());
    // Reports the length the ioctl returns, not the size of the report passed in.
    const int length = ::ioctl(fd_.get(), HIDIOCSFEATURE(copy.size()), copy.data());
    if (length < 0) {
        return fail_from_errno();
    }
    return IoResult::done(static_cast<std::size_t>(length));
}

IoResult HidrawTransport::write_output(std::span<const std::uint8_t> report) {
    // Byte 0, the report id, is passed to write() as it is.
    const ssize_t length = ::write(fd_.get(), report.data(), report.size());
    if (length < 0) {
        return fail_from_errno();
    }
    return IoResult::done(static_cast<std::size_t>(length));
}

IoResult HidrawTransport::read_input_report(std::span<std::uint8_t> buffer) {
    if (!fd_) {
        return IoResult::fail(IoError::not_open);
    }
    // One byte more than buffer, so a report too long for it fails in deliver_report.
    std::vector<std::uint8_t> raw(probe_size(buffer.size()));
    const ssize_t length = ::read(fd_.get(), raw.data(), raw.size());
    if (length < 0) {
        // hidraw's read() answers EIO once the device is gone.
        return errno == EIO ? IoResult::fail(IoError::gone) : fail_from_errno();
    }
    if (length == 0) {
        return IoResult::done(0);  // an empty report: nothing to take, and no failure either
    }
    raw.resize(static_cast<std::size_t>(length));
    // An unnumbered 8-byte read becomes 9 bytes with 0 in front, so buffer needs room for 9.
    return deliver_report(input_report_from_read(raw, numbered_), buffer);
}

IoResult HidrawTransport::control_in(std::uint8_t request_type, std::uint8_t request,
                                     std::uint16_t value, std::uint16_t index,
                                     std::span<std::uint8_t> buffer) {
    if (!fd_) {
        return IoResult::fail(IoError::not_open);
    }
    if (overrun_) {
        return IoResult::fail(IoError::timed_out);
    }
    // Without a limit, usbfs_control_in's default timeout applies.
    if (!limit_) {
        return noted(
            usbfs_control_in(node_.usbfs_node, request_type, request, value, index, buffer));
    }
    // With a limit, the shorter of the limit and kControlTimeout is used.
    return noted(usbfs_control_in(node_.usbfs_node, request_type, request, value, index, buffer,
                                  std::min(*limit_, kControlTimeout)));
}

Result<std::unique_ptr<DeviceTransport>> make_hidraw_transport(const std::filesystem::path& root,
                                                               std::string_view name) {
    using R = Result<std::unique_ptr<DeviceTransport>>;
    auto node = describe_hidraw_node(root, name);
    if (!node) {
        return R::failure(node.error());
    }
    auto descriptor = read_report_descriptor(root, name);
    // The sysfs descriptor is used when there is one, HIDIOCGRDESC otherwise. If both fail, the
    // transport is still made, with an empty descriptor.
    std::vector<std::uint8_t> bytes =
        descriptor ? std::move(descriptor).value() : descriptor_from_node(node.value().node);
    return R::success(std::make_unique<HidrawTransport>(std::move(node).value(), std::move(bytes)));
}

}  // namespace valmon::hid
