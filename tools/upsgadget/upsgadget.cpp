/*
 * Parses the command line, prints help, loads the simulated UPS profile, gives its strings their
 * USB ids and opens the optional writes log, in that order. Any failure along the way prints a
 * message and returns 1. serve() then builds the kernel gadget and puts a GadgetDevice and a
 * Session on one run loop. It runs the loop until something stops it, then takes the gadget apart.
 * A failed control endpoint or any problem during teardown also makes the exit status 1.
 */
#include "tools/upsgadget/upsgadget.h"

#include <signal.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/sim_profile.h"
#include "platform/runloop/run_loop.h"
#include "tools/upsgadget/gadget_device.h"
#include "tools/upsgadget/messages.h"
#include "tools/upsgadget/options.h"
#include "tools/upsgadget/string_layout.h"
#include "tools/upsgadget/usb_gadget.h"
#include "tools/upssim/command_input.h"
#include "tools/upssim/writes_log.h"

namespace valmon::upsgadget {
namespace {

// The only failure status; 0 comes only from a session that did not fail and a teardown with no
// problems.
constexpr int kExitFailed = 1;

// Watches the control endpoint, the interrupt endpoint's completions and standard input's
// commands on one loop, until quit, the end of input, a signal, or a control endpoint that
// fails.
class Session {
public:
    Session(runloop::RunLoop& loop, GadgetDevice& device, UsbGadget& usb)
        : loop_{loop},
          device_{device},
          input_{loop, [this](const upssim::Command& c) { return device_.execute(c); }, complain} {
        // The control endpoint's watch id goes to the device and is also kept in watches_, so the
        // destructor removes it.
        const runloop::SourceId ep0 =
            loop_.add_fd(usb.ep0().fd(), runloop::kReadable, [this](unsigned) { on_ep0(); });
        device_.set_ep0_watch(ep0);
        watches_ = {
            ep0,
            loop_.add_fd(usb.interrupt_in().completion_fd(), runloop::kReadable,
                         [this](unsigned) { device_.on_input_sent(); }),
            loop_.add_signal(SIGTERM, [this](int) { loop_.stop(); }),
            loop_.add_signal(SIGINT, [this](int) { loop_.stop(); }),
        };
    }
    // Every callback captures this, so each watch is removed before the Session, and the device it
    // points at, can be used after destruction.
    ~Session() {
        for (const runloop::SourceId id : watches_) {
            loop_.remove(id);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start() { input_.start(); }
    bool failed() const { return failed_; }

private:
    // A false from the device ends the whole session and marks it failed, so serve() returns 1.
    void on_ep0() {
        if (!device_.on_ep0()) {
            failed_ = true;
            loop_.stop();
        }
    }

    runloop::RunLoop& loop_;
    GadgetDevice& device_;
    upssim::CommandInput input_;
    std::vector<runloop::SourceId> watches_;
    bool failed_{false};
};

using OptionalLog = hid::Result<std::optional<upssim::WritesLog>>;

// No --writes path is not an error: it gives an empty optional, and serve() then gets a null log
// pointer.
OptionalLog open_writes(const std::optional<std::string>& path) {
    if (!path) {
        return OptionalLog::success(std::nullopt);
    }
    auto log = upssim::WritesLog::open(*path);
    if (!log) {
        return OptionalLog::failure(log.error());
    }
    return OptionalLog::success(std::move(log).value());
}

// Serves the UPS until the session ends; the exit status.
int serve(const Options& o, hid::SimProfile profile, const StringLayout& strings,
          upssim::WritesLog* writes) {
    runloop::SystemClock clock;
    const auto loop = runloop::RunLoop::create(clock);
    if (!loop) {
        complain("cannot create the event loop");
        return kExitFailed;
    }
    hid::SimUps ups(std::move(profile));
    UsbGadget usb;
    if (auto why = usb.open(o, ups, strings)) {
        complain(*why);
        return kExitFailed;
    }
    GadgetDevice device(*loop, ups, usb, writes, {.late = o.late, .reports = o.report_answers});
    bool failed = false;
    {
        // The Session is scoped so that its watches and the command input are removed before
        // usb.close() unbinds the gadget and closes the endpoints whose descriptors they watch.
        Session session(*loop, device, usb);
        session.start();
        // start() may already have stopped the loop. That happens when standard input is read to
        // its end at once, such as a regular file, and then there is nothing left to run.
        if (!loop->stopped()) {
            loop->run();
        }
        failed = session.failed();
    }
    // Every teardown problem is printed, not just the first, and any of them makes the exit status
    // 1.
    for (const std::string& why : usb.close()) {
        complain(why);
        failed = true;
    }
    return failed ? kExitFailed : 0;
}

}  // namespace

int run(int argc, char** argv) {
    // Skips argv[0] when there is one; with argc 0 the range is empty, so the error comes from
    // parse_options.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto options = parse_options(args);
    if (!options) {
        complain(options.error());
        return kExitFailed;
    }
    const Options& o = options.value();
    if (o.help) {
        std::cout << help_text();
        return 0;
    }
    auto profile = hid::load_sim_profile(o.profile);
    if (!profile) {
        complain(profile.error());
        return kExitFailed;
    }
    const auto strings = layout_strings(profile.value().strings);
    if (!strings) {
        complain(strings.error());
        return kExitFailed;
    }
    auto writes = open_writes(o.writes);
    if (!writes) {
        complain(writes.error());
        return kExitFailed;
    }
    std::optional<upssim::WritesLog> log = std::move(writes).value();
    // log lives in this frame until serve() returns, so the pointer stays valid for the whole
    // session.
    return serve(o, std::move(profile).value(), strings.value(), log ? &*log : nullptr);
}

}  // namespace valmon::upsgadget
