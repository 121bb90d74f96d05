#pragma once

#include <cstdint>
#include <vector>

namespace valmon::measure {

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t monotonic_ns();

// Durations in nanoseconds; percentiles by the nearest rank.
class LatencyStats {
public:
    void add(std::int64_t ns) {
        samples_.push_back(ns);
        sorted_ = false;
    }
    std::size_t count() const { return samples_.size(); }
    // p in 0..100; 0 when there are no samples.
    double percentile_ms(double p);
    double max_ms();
    // "NAME_events", "NAME_p50_ms", "NAME_p99_ms" and "NAME_max_ms" lines on standard output.
    void print(const char* name);

private:
    std::vector<std::int64_t> samples_;
    bool sorted_{false};
};

}  // namespace valmon::measure
