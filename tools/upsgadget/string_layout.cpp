/*
 * Places each profile string by its index: 1 to 3 go into the device array, and higher indexes go
 * into the function list, where id N lands at position N minus 4.
 */
#include "tools/upsgadget/string_layout.h"

namespace valmon::upsgadget {
namespace {

// usb_string_ids_n() gives out ids up to 254.
constexpr std::size_t kLastStringId = 254;

}  // namespace

hid::Result<StringLayout> layout_strings(const std::map<std::uint8_t, std::string>& strings) {
    StringLayout layout;
    // Three device slots, so function ids start at 4.
    const std::size_t device = layout.device.size();
    // std::map iterates in ascending index order, so resize() only grows the list and the skipped
    // ids stay "".
    for (const auto& [index, text] : strings) {
        if (index > kLastStringId) {
            return hid::Result<StringLayout>::failure(
                "string index " + std::to_string(index) +
                " cannot be matched: the gadget's USB string ids end at " +
                std::to_string(kLastStringId));
        }
        // For example, index 5 with no index 4 resizes the list to 2 and sets element 1, leaving
        // element 0 as "" for id 4.
        if (index <= device) {
            layout.device[index - 1] = text;
        } else {
            layout.function.resize(index - device);
            layout.function.back() = text;
        }
    }
    return hid::Result<StringLayout>::success(std::move(layout));
}

}  // namespace valmon::upsgadget
