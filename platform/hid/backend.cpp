#include "platform/hid/backend.h"

namespace valmon::hid {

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

}  // namespace valmon::hid
