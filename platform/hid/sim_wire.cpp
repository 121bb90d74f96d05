/*
 * Implements the sim wire protocol. WireWriter and WireReader build and parse little-endian
 * fields. encode_frame and encode_reply wrap bodies in length-prefixed frames. FrameReader splits
 * a byte stream back into messages. write_all and read_message move frames over a socket, using
 * poll so that neither waits past the caller's deadline.
 */
#include "platform/hid/sim_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace valmon::hid {

WireWriter& WireWriter::u8(std::uint8_t v) {
    data_.push_back(v);
    return *this;
}

WireWriter& WireWriter::u16(std::uint16_t v) {
    // Low byte first: 0x1234 is written as 34 12.
    return u8(static_cast<std::uint8_t>(v & 0xFF)).u8(static_cast<std::uint8_t>(v >> 8));
}

WireWriter& WireWriter::u32(std::uint32_t v) {
    // Two u16 halves, low first: 0x12345678 is written as 78 56 34 12.
    return u16(static_cast<std::uint16_t>(v & 0xFFFF)).u16(static_cast<std::uint16_t>(v >> 16));
}

WireWriter& WireWriter::bytes(std::span<const std::uint8_t> v) {
    data_.insert(data_.end(), v.begin(), v.end());
    return *this;
}

std::optional<std::uint8_t> WireReader::u8() {
    if (pos_ >= data_.size()) {
        // Moving pos_ past the end makes the failure stick: every later read also finds pos_ >=
        // size, and rest() gives nothing.
        pos_ = data_.size() + 1;
        return std::nullopt;
    }
    return data_[pos_++];
}

std::optional<std::uint16_t> WireReader::u16() {
    const auto low = u8();
    const auto high = u8();
    if (!low || !high) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*low | (*high << 8));
}

std::optional<std::uint32_t> WireReader::u32() {
    const auto low = u16();
    const auto high = u16();
    if (!low || !high) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*low) | (static_cast<std::uint32_t>(*high) << 16);
}

std::span<const std::uint8_t> WireReader::rest() {
    // Empty once everything was read or a read has failed.
    if (pos_ >= data_.size()) {
        return {};
    }
    const auto rest = data_.subspan(pos_);
    pos_ = data_.size();
    return rest;
}

std::vector<std::uint8_t> encode_frame(WireKind kind, std::span<const std::uint8_t> body) {
    WireWriter w;
    // The length counts the kind byte too: an empty body gives 01 00 00 00 and then the kind.
    w.u32(static_cast<std::uint32_t>(body.size() + 1))
        .u8(static_cast<std::uint8_t>(kind))
        .bytes(body);
    return w.data();
}

std::vector<std::uint8_t> encode_reply(const IoResult& status, std::span<const std::uint8_t> data) {
    WireWriter w;
    // 0 means done; an error is sent as 1 plus its enum value. A byte count is never sent, because
    // decode_reply takes it from the data size.
    w.u8(status ? 0 : static_cast<std::uint8_t>(1 + static_cast<unsigned>(status.error())));
    w.bytes(data);
    return encode_frame(WireKind::reply, w.data());
}

std::optional<WireReply> decode_reply(std::span<const std::uint8_t> body) {
    if (body.empty()) {
        return std::nullopt;
    }
    const std::uint8_t status = body[0];
    const auto data = body.subspan(1);
    if (status == 0) {
        return WireReply{IoResult::done(data.size()), data};
    }
    // Known errors come back with no data; a status byte that is no known error falls through the
    // switch and becomes failed.
    const auto error = static_cast<IoError>(status - 1);
    switch (error) {
        case IoError::not_open:
        case IoError::would_block:
        case IoError::gone:
        case IoError::unsupported:
        case IoError::failed:
        case IoError::timed_out:
            return WireReply{IoResult::fail(error), {}};
    }
    return WireReply{IoResult::fail(IoError::failed), {}};
}

void FrameReader::feed(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<WireMessage> FrameReader::next() {
    // The 4-byte length header must be buffered first.
    if (broken_ || buffer_.size() < 4) {
        return std::nullopt;
    }
    WireReader header(buffer_);
    const std::uint32_t length = header.u32().value_or(0);
    // A zero length cannot hold the kind byte, and an oversized one means the peer is not speaking
    // this protocol. The buffer is dropped and broken_ stays set, so every later call gives
    // nothing.
    if (length == 0 || length > kMaxWireFrame) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    // Waits for the whole frame: a length of 5 needs 9 buffered bytes.
    if (buffer_.size() < 4 + length) {
        return std::nullopt;
    }
    WireMessage message{
        static_cast<WireKind>(buffer_[4]),
        std::vector<std::uint8_t>(buffer_.begin() + 5, buffer_.begin() + 4 + length)};
    // Removes only this frame; any remaining bytes start the next one.
    buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + length);
    return message;
}

namespace {

// Waits for `events` on fd until the deadline; false on time-out or error.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        // Rounds down to milliseconds. The +1 keeps poll from waking just before the deadline and
        // spinning, and the 60 s cap only splits a long wait into several polls.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Negative only after the deadline; an interrupted poll loops back here and waits only for
        // the time left.
        if (left.count() < 0) {
            return false;
        }
        pollfd p{.fd = fd, .events = events, .revents = 0};
        const int n =
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60'000)));
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

bool write_all(int fd, std::span<const std::uint8_t> bytes,
               std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE, and MSG_DONTWAIT lets
        // wait_for enforce the deadline even on a blocking socket.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) {
            continue;
        }
        // A zero-byte send, any other error, or a time-out while waiting ends the write.
        return false;
    }
    return true;
}

std::optional<WireMessage> read_message(int fd, FrameReader& reader,
                                        std::chrono::steady_clock::time_point deadline) {
    while (true) {
        if (auto message = reader.next()) {
            return message;
        }
        // A broken stream or a time-out gives nothing; bytes already fed stay in the reader.
        if (reader.broken() || !wait_for(fd, POLLIN, deadline)) {
            return std::nullopt;
        }
        std::uint8_t chunk[4096];
        // A spurious wake-up gives EAGAIN and goes back to waiting.
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            reader.feed(std::span(chunk, static_cast<std::size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return std::nullopt;
        }
    }
}

}  // namespace valmon::hid
