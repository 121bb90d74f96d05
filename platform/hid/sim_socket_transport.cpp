/*
 * Connects the daemon to a simulated device over a unix socket, using the framed request-and-reply
 * protocol from sim_wire. connect_sim_socket opens a short-lived Channel and asks for info: four
 * u32 properties, then the report descriptor. It builds a SimSocketTransport that keeps those
 * values. Opening the transport makes two more connections. One carries ordered requests
 * (get_report, set_report, control_in). The other is subscribed and only carries pushed input
 * reports, which read_input_report drains without blocking. A Channel that fails once drops its
 * socket and keeps giving the same error. Because open() returns at once while the channels exist,
 * getting a fresh connection takes close() and then open().
 */
#include "platform/hid/sim_socket_transport.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/hid/sim_wire.h"
#include "platform/hid/unix_socket.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::hid {
namespace {

using runloop::UniqueFd;

// Default wait for any one reply; set_answer_limit falls back to it when given no limit.
constexpr std::chrono::milliseconds kReplyTimeout{5000};

// One request-and-reply connection.
class Channel {
public:
    // Nothing when the socket cannot be connected; otherwise the Channel owns the descriptor and
    // closes it when destroyed.
    static std::optional<Channel> connect(const std::string& path) {
        auto fd = connect_unix_socket(path);
        if (!fd) {
            return std::nullopt;
        }
        return Channel{std::move(fd).value()};
    }

    // The reply's status and data. A connection that ended or broke answers gone from then on;
    // one that did not answer within `limit` timed out, and answers so at once from then on.
    IoResult ask(WireKind kind, std::span<const std::uint8_t> body, std::vector<std::uint8_t>& data,
                 std::chrono::milliseconds limit = kReplyTimeout) {
        // An empty fd_ means an earlier exchange dropped the connection; overrun_ keeps which
        // failure it was, so later calls report the same error without touching the socket.
        if (!fd_) {
            return IoResult::fail(overrun_ ? IoError::timed_out : IoError::gone);
        }
        // One deadline covers both the write and the read, so the limit bounds the whole exchange
        // rather than each half.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        if (!write_all(fd_.get(), encode_frame(kind, body), deadline)) {
            return lost(deadline);
        }
        const auto message = read_message(fd_.get(), reader_, deadline);
        // Any message other than a reply means the stream is out of step with the requests, so the
        // connection is treated as lost.
        if (!message || message->kind != WireKind::reply) {
            return lost(deadline);
        }
        const auto reply = decode_reply(message->body);
        if (!reply) {
            // Passing no deadline makes overrun_ false, so a malformed reply always reports gone,
            // never timed_out.
            return lost();
        }
        // The reply's data is a span into message->body, which ends with this call, so the bytes
        // are copied out first.
        data.assign(reply->data.begin(), reply->data.end());
        return reply->status;
    }

    // The socket and its buffered bytes are exposed so read_input_report can poll the subscribed
    // connection itself without losing frames already read.
    int fd() const { return fd_.get(); }
    FrameReader& reader() { return reader_; }

private:
    explicit Channel(UniqueFd fd) : fd_{std::move(fd)} {}

    // Example: with a 5000 ms limit, a read that gave up because the deadline passed yields
    // timed_out, while a peer that closed after 20 ms yields gone.
    IoResult lost(std::chrono::steady_clock::time_point deadline) {
        // Replies may be out of step now; nothing on this connection can be trusted.
        fd_.reset();
        overrun_ = std::chrono::steady_clock::now() >= deadline;
        return IoResult::fail(overrun_ ? IoError::timed_out : IoError::gone);
    }

    IoResult lost() { return lost(std::chrono::steady_clock::time_point::max()); }

    UniqueFd fd_;
    FrameReader reader_;
    bool overrun_{false};  // lost by a request that ran out of time
};

// Keeps the descriptor and properties from the info request, so report_descriptor() and
// properties() answer even while closed.
class SimSocketTransport final : public DeviceTransport {
public:
    SimSocketTransport(std::string path, std::vector<std::uint8_t> descriptor,
                       DeviceProperties properties)
        : path_{std::move(path)}, descriptor_{std::move(descriptor)}, properties_{properties} {}

    std::vector<std::uint8_t> report_descriptor() const override { return descriptor_; }
    DeviceProperties properties() const override { return properties_; }

    // Both channels connect and subscribe before either is stored, so any failure leaves the
    // transport closed with nothing half-open.
    IoResult open() override {
        if (requests_) {
            return IoResult::done(0);
        }
        // Two connections are needed because a subscribed connection only receives pushed input
        // reports, so requests need a connection of their own.
        auto requests = Channel::connect(path_);
        auto inputs = Channel::connect(path_);
        if (!requests || !inputs) {
            return IoResult::fail(IoError::gone);
        }
        // Once subscribed, no input report the sim sends can miss this opening.
        std::vector<std::uint8_t> data;
        // The subscription waits the default limit, not limit_; on failure its error is returned
        // and both local channels close.
        if (const IoResult subscribed = inputs->ask(WireKind::subscribe, {}, data); !subscribed) {
            return subscribed;
        }
        // Stored only after the subscription succeeded, so while is_open() is true inputs_ is
        // subscribed.
        requests_ = std::move(requests);
        inputs_ = std::move(inputs);
        return IoResult::done(0);
    }

    void close() override {
        requests_.reset();
        inputs_.reset();
    }
    // Affects only later requests on the request channel.
    void set_answer_limit(std::optional<std::chrono::milliseconds> limit) override {
        limit_ = limit.value_or(kReplyTimeout);
    }
    // Stays true after the request channel has lost its socket; requests then fail with gone or
    // timed_out until close() and open().
    bool is_open() const override { return requests_.has_value(); }

    IoResult get_report(ReportType type, std::uint8_t report_id,
                        std::span<std::uint8_t> buffer) override {
        WireWriter body;
        // The room field is u16, so the buffer size is clamped: a 70000-byte buffer asks for 65535
        // bytes.
        body.u8(static_cast<std::uint8_t>(type))
            .u8(report_id)
            .u16(static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), 0xFFFF)));
        return ask_into(WireKind::get_report, body, buffer);
    }

    IoResult set_report(ReportType type, std::span<const std::uint8_t> report) override {
        WireWriter body;
        body.u8(static_cast<std::uint8_t>(type)).bytes(report);
        std::vector<std::uint8_t> data;
        const IoResult result = ask(WireKind::set_report, body, data);
        // The reply carries no data, so success reports the whole report as written.
        return result ? IoResult::done(report.size()) : result;
    }

    int input_fd() const override { return inputs_ ? inputs_->fd() : -1; }

    // Never waits. It first hands out a message already buffered, then does one non-blocking recv
    // and tries again. would_block tells the caller to wait for input_fd() to become readable.
    IoResult read_input_report(std::span<std::uint8_t> buffer) override {
        if (!inputs_) {
            return IoResult::fail(IoError::not_open);
        }
        // One recv can bring several frames, and the socket may not be readable again for the ones
        // left buffered, so the buffer is checked before reading.
        if (auto message = inputs_->reader().next()) {
            return deliver(*message, buffer);
        }
        if (inputs_->fd() < 0 || inputs_->reader().broken()) {
            return IoResult::fail(IoError::gone);
        }
        std::uint8_t chunk[4096];
        // n == 0 means the simulator closed the connection.
        const ssize_t n = ::recv(inputs_->fd(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0) {
            return IoResult::fail(IoError::gone);
        }
        if (n < 0) {
            // EINTR is reported as would_block, so the caller retries later instead of treating
            // the device as gone.
            return IoResult::fail(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR
                                      ? IoError::would_block
                                      : IoError::gone);
        }
        // A partial frame stays in the reader until a later call brings the rest.
        inputs_->reader().feed(std::span(chunk, static_cast<std::size_t>(n)));
        if (auto message = inputs_->reader().next()) {
            return deliver(*message, buffer);
        }
        return IoResult::fail(inputs_->reader().broken() ? IoError::gone : IoError::would_block);
    }

    // Fields go out in the order the control_in body defines; the length is clamped to u16 as in
    // get_report.
    IoResult control_in(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::span<std::uint8_t> buffer) override {
        WireWriter body;
        body.u8(request_type)
            .u8(request)
            .u16(value)
            .u16(index)
            .u16(static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), 0xFFFF)));
        return ask_into(WireKind::control_in, body, buffer);
    }

private:
    // Fails with not_open while closed; otherwise it waits at most limit_.
    IoResult ask(WireKind kind, const WireWriter& body, std::vector<std::uint8_t>& data) {
        if (!requests_) {
            return IoResult::fail(IoError::not_open);
        }
        return requests_->ask(kind, body.data(), data, limit_);
    }

    // A reply longer than the buffer fails and copies nothing rather than truncating: a 10-byte
    // reply into an 8-byte buffer is failed.
    IoResult ask_into(WireKind kind, const WireWriter& body, std::span<std::uint8_t> buffer) {
        std::vector<std::uint8_t> data;
        const IoResult result = ask(kind, body, data);
        if (!result) {
            return result;
        }
        if (data.size() > buffer.size()) {
            return IoResult::fail(IoError::failed);
        }
        std::copy(data.begin(), data.end(), buffer.begin());
        return IoResult::done(data.size());
    }

    // An input frame without bytes is an empty report, as a device may send; it is no failure.
    static IoResult deliver(const WireMessage& message, std::span<std::uint8_t> buffer) {
        // The message was already taken from the reader, so a wrong kind or an oversized report is
        // dropped, not kept for a bigger buffer.
        if (message.kind != WireKind::input || message.body.size() > buffer.size()) {
            return IoResult::fail(IoError::failed);
        }
        std::copy(message.body.begin(), message.body.end(), buffer.begin());
        return IoResult::done(message.body.size());
    }

    std::string path_;
    std::vector<std::uint8_t> descriptor_;
    DeviceProperties properties_;
    std::optional<Channel> requests_;
    std::optional<Channel> inputs_;
    std::chrono::milliseconds limit_{kReplyTimeout};
};

}  // namespace

// The info channel is local and closes on return; the transport connects again when opened. Every
// failure message starts with the path.
Result<std::unique_ptr<DeviceTransport>> connect_sim_socket(const std::string& path) {
    using Outcome = Result<std::unique_ptr<DeviceTransport>>;
    auto channel = Channel::connect(path);
    if (!channel) {
        return Outcome::failure(path + ": cannot connect");
    }
    std::vector<std::uint8_t> data;
    const IoResult result = channel->ask(WireKind::info, {}, data);
    if (!result) {
        return Outcome::failure(
            path + ": no device information: " + std::string(to_string(result.error())));
    }
    WireReader reader(data);
    DeviceProperties properties;
    // Vendor, product, version and location come first, each a u32; if any is short the device is
    // refused.
    const auto vendor = reader.u32();
    const auto product = reader.u32();
    const auto version = reader.u32();
    const auto location = reader.u32();
    if (!vendor || !product || !version || !location) {
        return Outcome::failure(path + ": short device information");
    }
    properties = {*vendor, *product, *version, *location};
    // rest() is a span into data, so it is copied into the transport's own vector; an empty
    // remainder gives an empty descriptor.
    const auto descriptor = reader.rest();
    return Outcome::success(std::make_unique<SimSocketTransport>(
        path, std::vector<std::uint8_t>(descriptor.begin(), descriptor.end()), properties));
}

}  // namespace valmon::hid
