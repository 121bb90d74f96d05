/*
 * Drives the simulated UPS from run-loop callbacks. Ep0 readiness turns into events, and setup
 * events are answered from the SimUps through answer_setup(). Upssim commands change values, send
 * input reports, or plug and unplug the gadget. A request may be held: ep0's watch is paused and a
 * one-shot timer later answers or stalls it, while a new SETUP or an unplug drops that hold.
 * announced_ makes announce_ready() run once per plug, on the first enable.
 */
#include "tools/upsgadget/gadget_device.h"

#include <string>

#include "tools/upsgadget/messages.h"
#include "tools/upsgadget/setup_answer.h"

namespace valmon::upsgadget {
namespace {

// The host gives up on a control request after 5 s. A request never to be answered is stalled
// past that, so that ep0 takes events again; a SETUP the host sent meanwhile has cancelled it
// already, and the stall meets that harmlessly.
constexpr std::chrono::seconds kHostGaveUp{6};

}  // namespace

bool GadgetDevice::on_ep0() {
    const auto events = usb_.ep0().read_events();
    // Nothing is processed from a failed read; the false tells the caller ep0 is unusable.
    if (!events) {
        complain(events.error());
        return false;
    }
    for (const Ep0Event& event : events.value()) {
        on_event(event);
    }
    return true;
}

void GadgetDevice::on_input_sent() {
    if (auto why = usb_.interrupt_in().complete()) {
        complain(*why);
    }
}

void GadgetDevice::on_event(const Ep0Event& event) {
    switch (event.kind) {
        case Ep0EventKind::setup:
            on_setup(event.setup);
            break;
        case Ep0EventKind::enable:
            // Every enable turns the interrupt endpoint on, but only the first enable after a plug
            // announces readiness.
            enable(true);
            if (!announced_) {
                announced_ = true;
                announce_ready();
            }
            break;
        case Ep0EventKind::disable:
        // Unbind is handled like disable, so the interrupt endpoint is off whichever the host
        // does.
        case Ep0EventKind::unbind:
            enable(false);
            break;
        case Ep0EventKind::bind:
        case Ep0EventKind::suspend:
        case Ep0EventKind::resume:
            break;
    }
}

void GadgetDevice::enable(bool enabled) {
    if (auto why = usb_.interrupt_in().set_enabled(enabled)) {
        complain(*why);
    }
}

void GadgetDevice::on_setup(const SetupRequest& request) {
    drop_held();  // a new SETUP means the host gave up on the one held
    // With reports silenced, a report request is held for kHostGaveUp and then stalled. Otherwise,
    // with a positive delay, any request is held that long and then answered; else it is answered
    // now. E.g. late = 200 ms answers a request 200 ms after it arrived.
    if (!answering_.reports && is_report_request(request)) {
        hold(request, kHostGaveUp, false);
    } else if (answering_.late.count() > 0) {
        hold(request, answering_.late, true);
    } else {
        answer(request);
    }
}

void GadgetDevice::hold(const SetupRequest& request, runloop::Duration delay, bool answered) {
    // Interest 0 stops the loop reporting ep0 readable, which it would keep doing while the
    // request waits.
    loop_.set_fd_interest(ep0_watch_, 0);
    held_ = loop_.add_timer(delay, runloop::Duration::zero(), [this, request, answered] {
        // Cleared first so drop_held() no longer sees a pending hold once the timer has fired.
        held_ = runloop::kNoSource;
        loop_.set_fd_interest(ep0_watch_, runloop::kReadable);
        if (answered) {
            answer(request);
        } else if (auto why = usb_.ep0().stall(request)) {
            complain(*why);
        }
    });
}

void GadgetDevice::drop_held() {
    if (held_ != runloop::kNoSource) {
        loop_.remove(held_);
        held_ = runloop::kNoSource;
        // ep0 is watched again; the dropped request is neither answered nor stalled here.
        loop_.set_fd_interest(ep0_watch_, runloop::kReadable);
    }
}

void GadgetDevice::answer(const SetupRequest& request) {
    const SetupAnswer answer = answer_setup(ups_, request);
    Ep0& ep0 = usb_.ep0();
    std::optional<std::string> why;
    switch (answer.action) {
        case SetupAction::send:
            why = ep0.send(answer.data);
            break;
        case SetupAction::ack:
            why = ep0.ack();
            break;
        case SetupAction::stall:
            why = ep0.stall(request);
            break;
        case SetupAction::receive:
            // The receive case leaves `why` empty, because on_set_report() reports its own
            // failures.
            on_set_report(request);
            break;
    }
    if (why) {
        complain(*why);
    }
}

void GadgetDevice::on_set_report(const SetupRequest& request) {
    // request.length is the host's wLength, so the data stage reads at most that many bytes.
    const auto data = usb_.ep0().receive(request.length);
    if (!data) {
        complain(data.error());
        return;
    }
    const auto written = apply_set_report(ups_, request, data.value());
    if (!written) {
        complain("SET_REPORT: the host's data does not fit report " +
                 std::to_string(request.value & 0xFF) + "; ignored");
        return;
    }
    // Only feature reports are logged, and only when a WritesLog was given.
    if (writes_ && written->type == hid::ReportType::feature) {
        writes_->record(written->bytes);
    }
}

bool GadgetDevice::execute(const upssim::Command& c) {
    switch (c.kind) {
        case upssim::CommandKind::set:
            // A command that fails is complained about and still returns true; only quit returns
            // false.
            if (const auto set = ups_.set_value(c.path, c.value); !set) {
                complain("set: " + set.error());
            }
            return true;
        case upssim::CommandKind::input:
            input(c.report_id);
            return true;
        case upssim::CommandKind::empty:
            // Commands the gadget does not carry out are reported and otherwise ignored.
            complain("empty: the gadget sends whole reports only");
            return true;
        case upssim::CommandKind::fail:
            complain("fail: the gadget sends whole reports only");
            return true;
        case upssim::CommandKind::failsetups:
            complain("failsetups: the gadget answers every opening");
            return true;
        case upssim::CommandKind::failstrings:
            complain("failstrings: the gadget answers every string request");
            return true;
        case upssim::CommandKind::failwrites:
            complain("failwrites: the gadget takes every write");
            return true;
        case upssim::CommandKind::silent:
            answering_.reports = false;
            return true;
        case upssim::CommandKind::answer:
            answering_.reports = true;
            return true;
        case upssim::CommandKind::slow:
            // A count of 0 turns delayed answering off again, since on_setup() holds only when
            // late is positive.
            answering_.late = std::chrono::milliseconds{c.count};
            return true;
        case upssim::CommandKind::unplug:
            unplug();
            return true;
        case upssim::CommandKind::plug:
            plug();
            return true;
        case upssim::CommandKind::quit:
            break;
    }
    return false;
}

void GadgetDevice::input(std::uint8_t report_id) {
    const auto report = ups_.report(hid::ReportType::input, report_id);
    // The report is sent only when the gadget is bound and the id names an input report.
    if (!usb_.udc().bound()) {
        complain("input: the UPS is unplugged");
    } else if (!report) {
        complain("input: no input report " + std::to_string(report_id));
    } else {
        const auto bytes = usb_report(*report);
        if (auto why = usb_.interrupt_in().send({bytes.begin(), bytes.end()})) {
            complain(*why);
        }
    }
}

void GadgetDevice::unplug() {
    if (!usb_.udc().bound()) {
        complain("unplug: the UPS is unplugged already");
        return;
    }
    // Any held request is dropped, waiting input is discarded and the endpoint is disabled before
    // the UDC is unbound.
    drop_held();
    usb_.interrupt_in().drop_waiting();
    enable(false);
    if (auto why = usb_.udc().unbind()) {
        complain(*why);
    }
}

void GadgetDevice::plug() {
    if (usb_.udc().bound()) {
        complain("plug: the UPS is plugged in already");
        return;
    }
    // Reset so the first enable after this bind announces readiness again.
    announced_ = false;
    if (auto why = usb_.udc().bind()) {
        complain(*why);
    }
}

}  // namespace valmon::upsgadget
