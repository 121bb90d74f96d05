#pragma once

#include <chrono>

#include "platform/hid/sim_ups.h"
#include "platform/runloop/run_loop.h"
#include "tools/upsgadget/ep0.h"
#include "tools/upsgadget/usb_gadget.h"
#include "tools/upssim/command.h"
#include "tools/upssim/writes_log.h"

namespace valmon::upsgadget {

// How the gadget answers the host's requests on ep0.
struct Answering {
    std::chrono::milliseconds late{0};  // every request it answers, this late
    bool reports{true};                 // false: report requests are never answered
};

// The simulated UPS behind the USB gadget: answers the host on ep0, sends input reports, and
// carries out upssim's commands. A request answered late is held on a timer, so input reports
// and commands are served meanwhile.
class GadgetDevice {
public:
    GadgetDevice(runloop::RunLoop& loop, hid::SimUps& ups, UsbGadget& usb,
                 upssim::WritesLog* writes, Answering answering)
        : loop_{loop}, ups_{ups}, usb_{usb}, writes_{writes}, answering_{answering} {}
    ~GadgetDevice() { loop_.remove(held_); }
    GadgetDevice(const GadgetDevice&) = delete;
    GadgetDevice& operator=(const GadgetDevice&) = delete;

    // The loop's watch on ep0, paused while a request is held: FunctionFS reports ep0 ready
    // until the request is answered, and takes no other event before.
    void set_ep0_watch(runloop::SourceId watch) { ep0_watch_ = watch; }
    // When ep0 is readable; false when it failed for good.
    bool on_ep0();
    // When the interrupt endpoint's completion fd is readable.
    void on_input_sent();
    // One of upssim's commands; false when it asks to quit.
    bool execute(const upssim::Command& command);

private:
    void on_event(const Ep0Event& event);
    void on_setup(const SetupRequest& request);
    void answer(const SetupRequest& request);
    // Answers the request after `delay`, or stalls it then when `answered` is false.
    void hold(const SetupRequest& request, runloop::Duration delay, bool answered);
    // Drops the request held, unanswered.
    void drop_held();
    void on_set_report(const SetupRequest& request);
    void enable(bool enabled);
    void input(std::uint8_t report_id);
    void unplug();
    void plug();

    runloop::RunLoop& loop_;
    hid::SimUps& ups_;
    UsbGadget& usb_;
    upssim::WritesLog* writes_;
    Answering answering_;
    runloop::SourceId ep0_watch_{runloop::kNoSource};
    runloop::SourceId held_{runloop::kNoSource};
    bool announced_{false};  // "ready" since the last plug
};

}  // namespace valmon::upsgadget
