// valmon_measure: the measuring client of scripts/measure-daemon.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/full_year.h"
#include "bench/measure/measurements.h"
#include "platform/fs/atomic_file.h"

namespace {

constexpr const char* kUsage =
    "usage: valmon_measure wait-connected SOCKET SECONDS\n"
    "       valmon_measure status-rate SOCKET CLIENTS SECONDS\n"
    "       valmon_measure status-latency SOCKET SECONDS\n"
    "       valmon_measure push-latency SOCKET UPSSIM_COMMANDS EVENTS\n"
    "       valmon_measure slow-ups SOCKET UPSSIM_COMMANDS DELAY_MS LIMIT_SECONDS SECONDS\n"
    "       valmon_measure full-history FILE YEAR\n";

// atoi gives 0 for text that is not a number, so a bad count or duration passes as 0 instead of
// failing the usage check.
int number(const char* text) {
    return std::atoi(text);
}

}  // namespace

// Chooses a subcommand by its name and exact argument count; anything else prints the usage and
// returns 2. SIGPIPE is ignored so that a closed socket or pipe shows up as a failed write instead
// of ending the process.
int main(int argc, char** argv) {
    using std::chrono::seconds;
    namespace m = valmon::measure;
    ::signal(SIGPIPE, SIG_IGN);
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (what == "wait-connected" && argc == 4) {
        return m::wait_connected(argv[2], seconds{number(argv[3])});
    }
    if (what == "status-rate" && argc == 5) {
        return m::status_rate(argv[2], number(argv[3]), seconds{number(argv[4])});
    }
    if (what == "status-latency" && argc == 4) {
        return m::status_latency(argv[2], seconds{number(argv[3])});
    }
    if (what == "push-latency" && argc == 5) {
        return m::push_latency(argv[2], argv[3], number(argv[4]));
    }
    // slow-ups takes the delay in milliseconds, then the connect limit and the sampling window in
    // seconds.
    if (what == "slow-ups" && argc == 7) {
        return m::slow_ups_latency(argv[2], argv[3], std::chrono::milliseconds{number(argv[4])},
                                   seconds{number(argv[5])}, seconds{number(argv[6])});
    }
    if (what == "full-history" && argc == 4) {
        // Writes one complete year as XML; last_hour defaults to 24, so every hour is included.
        // The file mode is 0644, and the exit status is 0 only when the write succeeded.
        const std::string xml = valmon::bench::full_year(number(argv[3])).to_xml();
        return valmon::fs::write_file_atomically(argv[2], xml, 0644) ? 0 : 1;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
