// The kernel test's driver inside the guest: kernel_guest alone PROFILE... | service PROFILE |
// late PROFILE.
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/kernel/guest_scenarios.h"

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // "alone" takes one or more profiles, while "service" and "late" take exactly one. Anything
    // else prints the usage and returns 2.
    if (args.size() >= 2 && args[0] == "alone") {
        valmon::kernel_test::run_alone_scenario({args.begin() + 1, args.end()});
        return 0;
    }
    if (args.size() == 2 && args[0] == "service") {
        valmon::kernel_test::run_service_scenario(args[1]);
        return 0;
    }
    if (args.size() == 2 && args[0] == "late") {
        valmon::kernel_test::run_late_scenario(args[1]);
        return 0;
    }
    std::fprintf(stderr, "usage: kernel_guest alone PROFILE... | service PROFILE | late PROFILE\n");
    return 2;
}
