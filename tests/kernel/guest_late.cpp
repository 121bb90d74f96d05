#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"
#include "tests/kernel/console_record.h"
#include "tests/kernel/daemon_peer.h"
#include "tests/kernel/guest_gadget.h"
#include "tests/kernel/guest_scenarios.h"

namespace valmon::kernel_test {
namespace {

constexpr const char* kDaemon = "/bin/valmond";
// The charge the profile reports, as STATUS shows it once connected.
constexpr const char* kCharge = "battery_capacity=64";
// Its set-up's few requests at 0.7 s each, with room for an emulated machine.
constexpr std::chrono::seconds kSetUpLimit{15};
// Long enough for the first try of a UPS that never answers: registration after 1 s, then its
// first request gets no answer in the bus's 5 s.
constexpr std::chrono::seconds kSilentSpan{9};

// STATUS, asked every 100 ms while the daemon meets the gadget's UPS, until `done` holds or
// `limit` passes: whether it came to hold, the longest wait for one reply, and the last reply.
std::string watched(const std::string& profile, const std::vector<std::string>& gadget_options,
                    const std::function<bool(const std::optional<std::string>&)>& done,
                    std::chrono::milliseconds limit) {
    Gadget gadget;
    if (!gadget.start(profile, "/tmp/late-writes", gadget_options)) {
        return "the gadget's hidraw device did not appear\n";
    }
    std::string result = "the daemon did not start listening\n";
    {
        const e2e::TempRoot root;
        e2e::Valmond daemon{kDaemon};
        if (daemon.start()) {
            const e2e::StatusWatch watch = e2e::watch_status(done, limit);
            const auto slowest =
                std::chrono::duration_cast<std::chrono::milliseconds>(watch.slowest);
            // The figures after the reply: a record's first line is no line of its own.
            result = watch.last.value_or("(no STATUS)\n") + "done=" + (watch.done ? "yes" : "no") +
                     "\nslowest_ms=" + std::to_string(slowest.count()) + "\n";
            daemon.stop();
        }
    }
    if (!gadget.quit()) {
        result += "the gadget did not quit, or its device stayed\n";
    }
    return result;
}

}  // namespace

void run_late_scenario(const std::string& profile) {
    print_record("late", watched(
                             profile, {"--late", "700"},
                             [](const std::optional<std::string>& reply) {
                                 return e2e::has_line(reply, "communication_lost=no") &&
                                        e2e::has_line(reply, kCharge);
                             },
                             kSetUpLimit));
    print_record("no report answer",
                 watched(
                     profile, {"--no-report-answer"},
                     [](const std::optional<std::string>&) { return false; }, kSilentSpan));
}

}  // namespace valmon::kernel_test
