#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/halvex/core/ipc_protocol.h"
#include "client/halvex/core/reply_assembler.h"

namespace {

using valmon::halvex::ipcProtocol;
using valmon::halvex::refresh_routine;
using valmon::halvex::response_kind;

bool terminated(const valmon::ups_text& text) {
    return std::find(text.begin(), text.end(), '\0') != text.end();
}

// What the window reads from a finished text: every message's records, kind and routine. The
// messages cut from a text are the text from its first message on, in order.
void readText(ipcProtocol& protocol, std::string_view text) {
    std::string rejoined;
    for (const std::string_view message : valmon::halvex::split_messages(text)) {
        rejoined += message;
    }
    if (!text.ends_with(rejoined)) {
        std::abort();
    }
    valmon::halvex::dispatch_messages(
        protocol, text, [](refresh_routine routine, response_kind kind) {
            if (kind == valmon::halvex::RESPONSE_NONE && routine != refresh_routine::none) {
                std::abort();
            }
        });
    const auto* property = protocol.getProperty();
    // The pages show these as C strings: a value at its limit must still end inside the buffer.
    if (!terminated(property->model_name) || !terminated(property->product_name) ||
        !terminated(property->firmware_num)) {
        std::abort();
    }
}

}  // namespace

// The bytes the daemon, its copy or a relay sends, read in chunks whose sizes come from the input
// itself: every finished text ends a message, nothing is lost or invented between the chunks, and
// parsing any of it keeps the records within their bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    valmon::halvex::replyAssembler assembler;
    ipcProtocol protocol;
    std::string joined;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const auto text = assembler.append(stream.substr(at, chunk));
        if (!text) {
            continue;
        }
        if (!text->ends_with("\n\n")) {
            std::abort();
        }
        joined += *text;
        readText(protocol, *text);
    }
    // Inputs stay far below the assembler's limit, so nothing may have been dropped.
    if (assembler.dropped() != 0 || joined.size() + assembler.size() != stream.size() ||
        stream.substr(0, joined.size()) != joined) {
        std::abort();
    }
    // The same bytes read as one text, as a relay that returns a whole reply at once delivers it.
    ipcProtocol whole;
    readText(whole, stream);
    return 0;
}
