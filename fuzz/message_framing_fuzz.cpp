#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/message_framing.h"

// Feeds the bytes in chunks whose sizes come from the input itself and checks that the framer
// gives back exactly the stream, cut at each empty line, whatever the chunking.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    valmon::MessageFramer framer{4096};
    std::string joined;
    std::string message;
    bool overflowed = false;
    for (std::size_t at = 0; at < stream.size() && !overflowed; at += chunk) {
        framer.append(stream.substr(at, chunk));
        for (;;) {
            const auto result = framer.next(message);
            if (result == valmon::MessageFramer::Result::kNone) {
                break;
            }
            if (result == valmon::MessageFramer::Result::kOverflow) {
                overflowed = true;
                break;
            }
            // A message ends at its first empty line, taking only newlines after it.
            const std::size_t end = message.find("\n\n");
            if (end == std::string::npos || message.size() > 4096 ||
                message.find_first_not_of('\n', end) != std::string::npos) {
                std::abort();
            }
            joined += message;
        }
    }
    if (!overflowed && joined + std::string(stream.substr(joined.size())) != stream) {
        std::abort();
    }
    return 0;
}
