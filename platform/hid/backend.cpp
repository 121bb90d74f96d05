/*
 * Gives readable text for each IoError and builds the USB string descriptor request on top of
 * DeviceTransport::control_in.
 */
#include "platform/hid/backend.h"

#include <algorithm>

namespace valmon::hid {

// failed has no return of its own. It falls to the shared text after the switch, which also covers
// any value outside the enum.
std::string_view to_string(IoError error) {
    switch (error) {
        case IoError::not_open:
            return "device not open";
        case IoError::would_block:
            return "no report pending";
        case IoError::gone:
            return "device gone";
        case IoError::unsupported:
            return "not supported";
        case IoError::timed_out:
            return "no answer in time";
        case IoError::failed:
            break;
    }
    return "I/O failed";
}

IoResult read_string_descriptor(DeviceTransport& transport, std::int64_t index,
                                std::span<std::uint8_t> buffer, std::uint16_t language) {
    // The buffer is zeroed before the index check, so a refused index still leaves it all zeros.
    std::fill(buffer.begin(), buffer.end(), 0);
    if (index < 0 || index > 0xFF) {
        // 0x0300 + index would ask for another descriptor type.
        return IoResult::fail(IoError::failed);
    }
    // For example, index 2 gives value 0x0302.
    return transport.control_in(kStringRequestType, kGetDescriptorRequest,
                                static_cast<std::uint16_t>(kStringDescriptorValue + index),
                                language, buffer);
}

}  // namespace valmon::hid
