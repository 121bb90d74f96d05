#include "tools/upsgadget/udc.h"

#include "tools/upsgadget/configfs_gadget.h"

namespace valmon::upsgadget {

std::optional<std::string> Udc::bind() {
    auto why = write_attribute(attribute_, controller_);
    bound_ = !why;
    return why;
}

std::optional<std::string> Udc::unbind() {
    if (!bound_) {
        return std::nullopt;
    }
    bound_ = false;
    // An empty name unbinds; configfs wants at least the newline.
    return write_attribute(attribute_, "\n");
}

}  // namespace valmon::upsgadget
