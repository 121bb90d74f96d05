/*
 * Measures push latency. For each change it waits a random gap, writes the change's command to
 * upssim's pipe, and asks the caller's arrival function when the change showed up. The difference
 * is filed under the change's kind. The figures for each kind and the count of missed events go to
 * standard output.
 */
#include "bench/measure/change_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <random>
#include <string_view>

#include "bench/measure/latency_stats.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::measure {

int drive_changes(const std::string& upssim_commands, int events, const arrival& arrived) {
    const runloop::UniqueFd commands{::open(upssim_commands.c_str(), O_WRONLY | O_CLOEXEC)};
    if (!commands) {
        std::fprintf(stderr, "cannot open %s\n", upssim_commands.c_str());
        return 1;
    }
    std::array<LatencyStats, kKindNames.size()> stats;
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> gap_us{0, kMaxGapUs};
    int missed = 0;
    for (int i = 0; i < events; ++i) {
        // Changes are taken by index modulo the table size, so more events than changes repeat the
        // table in order.
        const upsChange& change = kChanges[static_cast<std::size_t>(i) % kChanges.size()];
        ::usleep(static_cast<useconds_t>(gap_us(random)));
        const std::string_view command = change.command;
        // The clock starts before the write, so the pipe write is part of each latency.
        const std::int64_t sent = monotonic_ns();
        if (::write(commands.get(), command.data(), command.size()) !=
            static_cast<ssize_t>(command.size())) {
            std::fprintf(stderr, "cannot write to upssim\n");
            return 1;
        }
        const std::optional<std::int64_t> at = arrived(change);
        if (!at) {
            ++missed;
            // Gives up early only while the first two kinds still have no sample at all. After any
            // arrival, a miss is counted and the run goes on.
            if (stats[0].count() + stats[1].count() == 0) {
                break;  // not one arrived: waiting out every event would tell nothing more
            }
            continue;
        }
        stats[change.kind].add(*at - sent);
    }
    for (std::size_t k = 0; k < stats.size(); ++k) {
        stats[k].print(kKindNames[k]);
    }
    std::printf("push_missed %d\n", missed);
    // Any missed event makes the exit status 1, even when the figures were printed.
    return missed == 0 ? 0 : 1;
}

}  // namespace valmon::measure
