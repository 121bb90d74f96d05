#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/hid/sim_wire.h"

// The daemon reads frames from whatever listens in the simulator directory: any byte stream
// must give whole messages within the frame limit, or a broken stream, never more.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    valmon::hid::FrameReader reader;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::size_t half = size / 2;
    reader.feed(bytes.first(half));
    reader.feed(bytes.subspan(half));
    while (const auto message = reader.next()) {
        if (message->body.size() >= valmon::hid::kMaxWireFrame) {
            std::abort();
        }
        (void)valmon::hid::decode_reply(message->body);
    }
    return 0;
}
