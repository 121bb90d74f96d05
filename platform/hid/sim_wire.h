#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/hid/backend.h"

namespace valmon::hid {

// The stream protocol between upssim and the daemon's sim backend. Every message is a frame:
// a 32-bit little-endian length (1..kMaxWireFrame), then that many bytes: a kind byte and the
// body. Numbers in bodies are little-endian.
//
// A connection either asks and gets one reply per request, in order, or subscribes and then only
// receives pushed input reports: every report sent after the reply to its subscription.
inline constexpr std::size_t kMaxWireFrame = 8192;

enum class WireKind : std::uint8_t {
    // host to device
    info = 1,        // -> reply: vendor u32, product u32, version u32, location u32, descriptor
    get_report = 2,  // type u8, id u8, room u16 -> reply: the report
    set_report = 3,  // type u8, report -> reply: empty
    control_in = 4,  // request type u8, request u8, value u16, index u16, length u16 -> reply: data
    subscribe = 5,   // -> reply: empty; from then on input reports follow
    // device to host
    reply = 0x81,  // status u8 (0 done, else 1 + IoError), data
    input = 0x82,  // an input report, byte 0 its id
};

struct WireMessage {
    WireKind kind{WireKind::reply};
    std::vector<std::uint8_t> body;
};

std::vector<std::uint8_t> encode_frame(WireKind kind, std::span<const std::uint8_t> body);
std::vector<std::uint8_t> encode_reply(const IoResult& status, std::span<const std::uint8_t> data);

// A reply's status and data; nothing when the body is empty.
struct WireReply {
    IoResult status;
    std::span<const std::uint8_t> data;
};
std::optional<WireReply> decode_reply(std::span<const std::uint8_t> body);

// Little-endian fields of a body.
class WireWriter {
public:
    WireWriter& u8(std::uint8_t v);
    WireWriter& u16(std::uint16_t v);
    WireWriter& u32(std::uint32_t v);
    WireWriter& bytes(std::span<const std::uint8_t> v);
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> data) : data_{data} {}
    // Each fails (nothing) once the body runs short, and stays failed.
    std::optional<std::uint8_t> u8();
    std::optional<std::uint16_t> u16();
    std::optional<std::uint32_t> u32();
    std::span<const std::uint8_t> rest();

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_{0};
};

// Collects a byte stream into messages.
class FrameReader {
public:
    void feed(std::span<const std::uint8_t> bytes);
    // The next whole message; nothing when none is complete or the stream is broken.
    std::optional<WireMessage> next();
    // A frame length outside 1..kMaxWireFrame was read: the peer is not speaking this protocol.
    bool broken() const { return broken_; }

private:
    std::vector<std::uint8_t> buffer_;
    bool broken_{false};
};

// Blocking helpers for a client on a blocking or non-blocking socket: each waits at most until
// `deadline`. write_all fails on time-out or error; read_message gives nothing on time-out,
// end of stream, error or a broken stream.
bool write_all(int fd, std::span<const std::uint8_t> bytes,
               std::chrono::steady_clock::time_point deadline);
std::optional<WireMessage> read_message(int fd, FrameReader& reader,
                                        std::chrono::steady_clock::time_point deadline);

}  // namespace valmon::hid
