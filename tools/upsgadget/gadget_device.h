#pragma once

#include "platform/hid/sim_ups.h"
#include "tools/upsgadget/ep0.h"
#include "tools/upsgadget/usb_gadget.h"
#include "tools/upssim/command.h"
#include "tools/upssim/writes_log.h"

namespace valmon::upsgadget {

// The simulated UPS behind the USB gadget: answers the host on ep0, sends input reports, and
// carries out upssim's commands.
class GadgetDevice {
public:
    GadgetDevice(hid::SimUps& ups, UsbGadget& usb, upssim::WritesLog* writes)
        : ups_{ups}, usb_{usb}, writes_{writes} {}

    // When ep0 is readable; false when it failed for good.
    bool on_ep0();
    // When the interrupt endpoint's completion fd is readable.
    void on_input_sent();
    // One of upssim's commands; false when it asks to quit.
    bool execute(const upssim::Command& command);

private:
    void on_event(const Ep0Event& event);
    void on_setup(const SetupRequest& request);
    void on_set_report(const SetupRequest& request);
    void enable(bool enabled);
    void input(std::uint8_t report_id);
    void unplug();
    void plug();

    hid::SimUps& ups_;
    UsbGadget& usb_;
    upssim::WritesLog* writes_;
    bool announced_{false};  // "ready" since the last plug
};

}  // namespace valmon::upsgadget
