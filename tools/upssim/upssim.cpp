/*
 * Runs a simulated UPS: it parses the options, loads the profile, checks the socket directory,
 * optionally opens a writes log, then builds the run loop, the SimUps and the SimServer and plugs
 * the server in. Commands read by CommandInput are dispatched through Commands, which either
 * changes values on the SimUps or drives the server's plug state, input sending and failure
 * settings. Setup is strictly ordered, and any failure before the loop runs returns early.
 * SIGTERM, SIGINT or a quit command end the program.
 */
#include "tools/upssim/upssim.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/sim_profile.h"
#include "platform/hid/sim_ups.h"
#include "platform/runloop/run_loop.h"
#include "tools/upssim/command.h"
#include "tools/upssim/command_input.h"
#include "tools/upssim/options.h"
#include "tools/upssim/sim_server.h"
#include "tools/upssim/writes_log.h"

namespace valmon::upssim {
namespace {

// Exit status for every setup failure; a failure to create the event loop returns 1 instead, while
// help and a normal stop return 0.
constexpr int kExitBadSetup = 2;

// Each diagnostic goes to standard error with the program prefix; this function is also handed to
// CommandInput as its error callback.
void complain(std::string_view text) {
    std::cerr << "upssim: " << text << '\n' << std::flush;
}

// Carries out one command; false when it asks to quit.
class Commands {
public:
    Commands(hid::SimUps& ups, SimServer& server) : ups_{ups}, server_{server} {}

    // Every kind except quit returns true so that reading continues; quit breaks out of the switch
    // and reaches the final false.
    bool execute(const Command& c) {
        switch (c.kind) {
            case CommandKind::set:
                return set(c);
            case CommandKind::input:
                return input(c);
            case CommandKind::empty:
                return empty();
            case CommandKind::fail:
                return fail();
            case CommandKind::failsetups:
                server_.fail_setups(c.count);
                return true;
            case CommandKind::failstrings:
                server_.fail_strings(c.count);
                return true;
            case CommandKind::failwrites:
                server_.fail_writes(c.count);
                return true;
            case CommandKind::silent:
                server_.set_silent(true);
                return true;
            case CommandKind::answer:
                server_.set_silent(false);
                return true;
            case CommandKind::slow:
                // For slow, c.count is used as a delay in milliseconds.
                server_.set_slow(std::chrono::milliseconds{c.count});
                return true;
            case CommandKind::unplug:
                return unplug();
            case CommandKind::plug:
                return plug();
            case CommandKind::quit:
                break;
        }
        return false;
    }

private:
    bool set(const Command& c) {
        // A rejected value is only reported; the command still returns true, so a bad set never
        // ends the program.
        if (const auto set = ups_.set_value(c.path, c.value); !set) {
            complain("set: " + set.error());
        }
        return true;
    }
    bool input(const Command& c) {
        // Input, empty and fail all need the UPS plugged, and otherwise only complain.
        if (!server_.plugged()) {
            complain("input: the UPS is unplugged");
        } else if (!server_.send_input(c.report_id)) {
            complain("input: no input report " + std::to_string(c.report_id));
        }
        return true;
    }
    bool empty() {
        if (!server_.plugged()) {
            complain("empty: the UPS is unplugged");
        } else {
            server_.send_empty_input();
        }
        return true;
    }
    bool fail() {
        if (!server_.plugged()) {
            complain("fail: the UPS is unplugged");
        } else {
            server_.send_failing_input();
        }
        return true;
    }
    bool unplug() {
        if (!server_.plugged()) {
            complain("unplug: the UPS is unplugged already");
        }
        // The warning does not return early, so server_.unplug() is still called when the UPS is
        // already unplugged.
        server_.unplug();
        return true;
    }
    bool plug() {
        if (const auto failed = server_.plug()) {
            complain("plug: " + *failed);
        }
        return true;
    }
    hid::SimUps& ups_;
    SimServer& server_;
};

// Returns a message only on failure; nullopt means the path exists and stat reports a directory.
// Because stat follows symlinks, a link to a directory passes.
std::optional<std::string> check_directory(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return dir + " is not a directory";
    }
    return std::nullopt;
}

}  // namespace

int run(int argc, char** argv) {
    // Drops argv[0] when present; with argc 0 the range is empty.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto options = parse_options(args);
    if (!options) {
        complain(options.error());
        return kExitBadSetup;
    }
    if (options.value().help) {
        std::cout << help_text();
        return 0;
    }
    const Options& o = options.value();
    auto profile = hid::load_sim_profile(o.profile);
    if (!profile) {
        complain(profile.error());
        return kExitBadSetup;
    }
    if (const auto bad = check_directory(o.dir)) {
        complain(*bad);
        return kExitBadSetup;
    }
    // The server gets a pointer into this optional, or null. Declaring it before the server means
    // it is destroyed after the server.
    std::optional<WritesLog> writes;
    if (o.writes) {
        auto log = WritesLog::open(*o.writes);
        if (!log) {
            complain(log.error());
            return kExitBadSetup;
        }
        writes.emplace(std::move(log).value());
    }
    runloop::SystemClock clock;
    const auto loop = runloop::RunLoop::create(clock);
    if (!loop) {
        complain("cannot create the event loop");
        return 1;
    }
    hid::SimUps ups(std::move(profile).value());
    // The socket path joins dir and name; for example, dir "/tmp" and name "ups1" give
    // "/tmp/ups1.sock".
    SimServer server(*loop, ups, o.dir + "/" + o.name + ".sock", writes ? &*writes : nullptr);
    // A failed first plug is a setup error with exit status 2, whereas the plug command only
    // complains.
    if (const auto failed = server.plug()) {
        complain(*failed);
        return kExitBadSetup;
    }
    // Both handlers capture loop by reference and only stop it; run then returns 0.
    loop->add_signal(SIGTERM, [&](int) { loop->stop(); });
    loop->add_signal(SIGINT, [&](int) { loop->stop(); });
    Commands commands(ups, server);
    CommandInput input(
        *loop, [&](const Command& c) { return commands.execute(c); }, complain);
    input.start();
    // The loop runs only if nothing during start() has already stopped it.
    if (!loop->stopped()) {
        loop->run();
    }
    return 0;
}

}  // namespace valmon::upssim
