/*
 * Provides monotonic timestamps and nearest-rank percentiles over nanosecond samples. The samples
 * are sorted lazily, on the first query after an add.
 */
#include "bench/measure/latency_stats.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace valmon::measure {

std::int64_t monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

double LatencyStats::percentile_ms(double p) {
    if (samples_.empty()) {
        return 0;
    }
    if (!sorted_) {
        std::sort(samples_.begin(), samples_.end());
        sorted_ = true;
    }
    // Nearest rank with 10 samples and p 50: ceil(5) = 5, so index 4 is used. p 0 clamps to index
    // 0, and p 100 gives the largest sample.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * samples_.size()));
    const std::size_t index = rank == 0 ? 0 : std::min(rank, samples_.size()) - 1;
    return static_cast<double>(samples_[index]) / 1e6;
}

double LatencyStats::max_ms() {
    return percentile_ms(100);
}

void LatencyStats::print(const char* name) {
    std::printf("%s_events %zu\n%s_p50_ms %.3f\n%s_p99_ms %.3f\n%s_max_ms %.3f\n", name, count(),
                name, percentile_ms(50), name, percentile_ms(99), name, max_ms());
}

}  // namespace valmon::measure
