#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/piped_child.h"

namespace valmon::kernel_test {

// upsgadget serving a profile as a USB device on the dummy controller, so that the guest
// kernel's own USB host side enumerates it: the UPS on a real USB and HID stack.
class Gadget {
public:
    // Starts it with upsgadget's `options`; true once the kernel has made the device's hidraw
    // node.
    bool start(const std::string& profile, const std::string& writes_log,
               const std::vector<std::string>& options = {});
    // upssim's commands, one a line.
    bool send(std::string_view lines);
    // Quits it; true once it has exited cleanly and its hidraw node is gone.
    bool quit();

private:
    e2e::PipedChild process_;
    bool started_{false};
};

// Whether the guest has a hidraw device (the gadget's is its only one).
bool hidraw_present();

}  // namespace valmon::kernel_test
