#include <filesystem>

#include "tests/e2e/daemon_harness.h"
#include "tests/kernel/console_record.h"
#include "tests/kernel/daemon_peer.h"
#include "tests/kernel/guest_gadget.h"
#include "tests/kernel/guest_scenarios.h"

namespace valmon::kernel_test {
namespace {

constexpr const char* kDaemon = "/bin/valmond";

// The alone-mode daemon's STATUS once it has found the gadget's UPS, or what went wrong.
std::string alone_status(const std::string& profile) {
    Gadget gadget;
    if (!gadget.start(profile, "/tmp/alone-writes")) {
        return "the gadget's hidraw device did not appear\n";
    }
    std::string result = "no STATUS from the daemon once connected\n";
    {
        const e2e::TempRoot root;
        e2e::PipedChild daemon;
        if (daemon.start({kDaemon, "-slave"})) {
            result = status_once_connected(peer_of(daemon)).value_or(result);
            daemon.close_input();
            daemon.exit_status(kUpsTimeout);
        }
    }
    // The next profile's daemon must not find this one's device.
    if (!gadget.quit()) {
        result += "the gadget did not quit, or its device stayed\n";
    }
    return result;
}

}  // namespace

void run_alone_scenario(const std::vector<std::string>& profiles) {
    for (const auto& profile : profiles) {
        print_record("alone " + std::filesystem::path(profile).filename().string(),
                     alone_status(profile));
    }
}

}  // namespace valmon::kernel_test
