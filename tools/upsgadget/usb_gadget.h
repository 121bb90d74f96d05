#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/hid/sim_ups.h"
#include "tools/upsgadget/configfs_gadget.h"
#include "tools/upsgadget/ep0.h"
#include "tools/upsgadget/functionfs_mount.h"
#include "tools/upsgadget/interrupt_in.h"
#include "tools/upsgadget/options.h"
#include "tools/upsgadget/string_layout.h"
#include "tools/upsgadget/udc.h"

namespace valmon::upsgadget {

// Everything the UPS is made of in the kernel: the configfs gadget, its mounted FunctionFS,
// the endpoints and the controller binding. Taken apart in the one order the kernel accepts:
// unbind, close the endpoints, unmount, remove the configfs entries.
class UsbGadget {
public:
    UsbGadget() = default;
    ~UsbGadget() { close(); }
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    // Builds the gadget for the profile and binds it; on a failure, takes apart what it made and
    // says why.
    std::optional<std::string> open(const Options& options, const hid::SimUps& ups,
                                    const StringLayout& strings);
    // What could not be undone.
    std::vector<std::string> close();

    // Only after a successful open().
    Ep0& ep0() { return *ep0_; }
    InterruptIn& interrupt_in() { return *interrupt_in_; }
    Udc& udc() { return *udc_; }

private:
    std::optional<std::string> open_functionfs(const std::string& name, const hid::SimUps& ups,
                                               const StringLayout& strings);

    // In the order they are made; close() undoes them backwards.
    std::optional<ConfigfsGadget> configfs_;
    std::optional<FunctionFsMount> mount_;
    std::optional<Ep0> ep0_;
    std::optional<InterruptIn> interrupt_in_;
    std::optional<Udc> udc_;
};

}  // namespace valmon::upsgadget
