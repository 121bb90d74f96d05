#pragma once

#include <optional>
#include <string>

namespace valmon::upsgadget {

// The gadget's binding to its device controller: bound, the host sees the device plugged in.
// Unbound at destruction.
class Udc {
public:
    // `attribute`: the gadget's UDC file; `controller`: e.g. dummy_udc.0.
    Udc(std::string attribute, std::string controller)
        : attribute_{std::move(attribute)}, controller_{std::move(controller)} {}
    ~Udc() { unbind(); }
    Udc(const Udc&) = delete;
    Udc& operator=(const Udc&) = delete;

    bool bound() const { return bound_; }
    // Each gives the reason when it fails.
    std::optional<std::string> bind();
    std::optional<std::string> unbind();

private:
    std::string attribute_;
    std::string controller_;
    bool bound_{false};
};

}  // namespace valmon::upsgadget
