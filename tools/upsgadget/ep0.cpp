/*
 * Wraps the FunctionFS ep0 file. open() writes the descriptor and string blobs that bring the
 * function up. read_events() turns raw usb_functionfs_event records into Ep0Event values. send,
 * receive, ack and stall perform the data or status stage of the pending SETUP. Errors come back
 * as text prefixed with what failed. On the answering calls other than receive, EIDRM and EL2HLT
 * count as success.
 */
#include "tools/upsgadget/ep0.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace valmon::upsgadget {
namespace {

std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A short count is reported as a failure rather than retried.
std::optional<std::string> write_blob(int fd, std::span<const std::uint8_t> blob,
                                      const std::string& what) {
    const ssize_t n = ::write(fd, blob.data(), blob.size());
    if (n < 0) {
        return failed("ep0: " + what);
    }
    if (static_cast<std::size_t>(n) != blob.size()) {
        return "ep0: " + what + ": short write";
    }
    return std::nullopt;
}

// Unknown event types map to nullopt and read_events() drops them.
std::optional<Ep0EventKind> kind_of(std::uint8_t type) {
    switch (type) {
        case FUNCTIONFS_BIND:
            return Ep0EventKind::bind;
        case FUNCTIONFS_UNBIND:
            return Ep0EventKind::unbind;
        case FUNCTIONFS_ENABLE:
            return Ep0EventKind::enable;
        case FUNCTIONFS_DISABLE:
            return Ep0EventKind::disable;
        case FUNCTIONFS_SETUP:
            return Ep0EventKind::setup;
        case FUNCTIONFS_SUSPEND:
            return Ep0EventKind::suspend;
        case FUNCTIONFS_RESUME:
            return Ep0EventKind::resume;
        default:
            return std::nullopt;
    }
}

// Setup fields arrive little-endian and are converted to host order; they are copied for every
// kind, though only a setup event gives them meaning.
Ep0Event event_of(const usb_functionfs_event& raw, Ep0EventKind kind) {
    const usb_ctrlrequest& s = raw.u.setup;
    return {kind,
            {s.bRequestType, s.bRequest, le16toh(s.wValue), le16toh(s.wIndex), le16toh(s.wLength)}};
}

// EIDRM: the host sent a new SETUP before this one was answered, so there is nothing to do.
// EL2HLT: FunctionFS's answer to a deliberate stall.
bool harmless(int error) {
    return error == EIDRM || error == EL2HLT;
}

}  // namespace

hid::Result<Ep0> Ep0::open(const std::string& dir, std::span<const std::uint8_t> descriptors,
                           std::span<const std::uint8_t> strings) {
    const std::string path = dir + "/ep0";
    runloop::UniqueFd fd{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    if (!fd) {
        return hid::Result<Ep0>::failure(failed(path));
    }
    // The descriptors blob goes before the strings blob; a failure at either returns its reason
    // and no Ep0.
    if (auto why = write_blob(fd.get(), descriptors, "descriptors")) {
        return hid::Result<Ep0>::failure(*why);
    }
    if (auto why = write_blob(fd.get(), strings, "strings")) {
        return hid::Result<Ep0>::failure(*why);
    }
    return hid::Result<Ep0>::success(Ep0(std::move(fd)));
}

hid::Result<std::vector<Ep0Event>> Ep0::read_events() {
    using Events = hid::Result<std::vector<Ep0Event>>;
    // Up to 8 events are read at once and the byte count is divided by the event size, e.g. three
    // events' worth of bytes gives i = 0..2, and a trailing partial record is ignored.
    std::array<usb_functionfs_event, 8> raw{};
    const ssize_t n = ::read(fd_.get(), raw.data(), sizeof raw);
    // EINTR and EIDRM yield an empty list rather than an error, so the caller just waits for the
    // next readiness.
    if (n < 0 && (errno == EINTR || errno == EIDRM)) {
        return Events::success({});
    }
    if (n < 0) {
        return Events::failure(failed("ep0: reading events"));
    }
    std::vector<Ep0Event> events;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof raw[0]; ++i) {
        if (const auto kind = kind_of(raw[i].type)) {
            events.push_back(event_of(raw[i], *kind));
        }
    }
    return Events::success(std::move(events));
}

std::optional<std::string> Ep0::send(std::span<const std::uint8_t> data) {
    // The written count is not checked; only an error other than EIDRM or EL2HLT is a failure.
    if (::write(fd_.get(), data.data(), data.size()) < 0 && !harmless(errno)) {
        return failed("ep0: reply");
    }
    return std::nullopt;
}

hid::Result<std::vector<std::uint8_t>> Ep0::receive(std::size_t length) {
    using Data = hid::Result<std::vector<std::uint8_t>>;
    std::vector<std::uint8_t> data(length);
    // The buffer is sized to the requested length and trimmed to what arrived, e.g. length 8 with
    // 5 bytes read gives 5 bytes.
    const ssize_t n = ::read(fd_.get(), data.data(), data.size());
    if (n < 0) {
        return Data::failure(failed("ep0: data stage"));
    }
    data.resize(static_cast<std::size_t>(n));
    return Data::success(std::move(data));
}

std::optional<std::string> Ep0::ack() {
    // A zero-length read does the status stage.
    if (::read(fd_.get(), nullptr, 0) < 0 && !harmless(errno)) {
        return failed("ep0: status stage");
    }
    return std::nullopt;
}

std::optional<std::string> Ep0::stall(const SetupRequest& request) {
    // FunctionFS halts ep0 on a transfer against the request's direction.
    const bool in = (request.request_type & USB_DIR_IN) != 0;
    const ssize_t n = in ? ::read(fd_.get(), nullptr, 0) : ::write(fd_.get(), nullptr, 0);
    if (n < 0 && !harmless(errno)) {
        return failed("ep0: stall");
    }
    return std::nullopt;
}

}  // namespace valmon::upsgadget
