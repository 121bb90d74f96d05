// What a UPS costs when it is plugged in: its report descriptor parsed into elements, and the
// driver's usage table bound to those elements.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "daemon/src/dev/hid_ups_usage.h"
#include "platform/hid/descriptor_parser.h"
#include "platform/hid/element.h"
#include "platform/hid/sim_profile.h"

namespace {

using valmon::hid::SimProfile;

std::optional<SimProfile> complete_profile(benchmark::State& state) {
    auto profile = valmon::hid::load_sim_profile(VALMON_COMPLETE_PROFILE);
    if (!profile) {
        state.SkipWithError(profile.error().c_str());
        return std::nullopt;
    }
    return std::move(profile).value();
}

void BM_ParseCompleteDescriptor(benchmark::State& state) {
    const auto profile = complete_profile(state);
    if (!profile) {
        return;
    }
    const std::vector<std::uint8_t>& descriptor = profile->descriptor;
    std::size_t elements = 0;
    for (auto _ : state) {
        auto parsed = valmon::hid::parse_report_descriptor(descriptor);
        benchmark::DoNotOptimize(parsed);
        elements = parsed ? parsed.value().size() : 0;
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * descriptor.size()));
}
BENCHMARK(BM_ParseCompleteDescriptor);

// The elements are the device's: it parses its descriptor with the same parser.
void BM_BindCompleteProfile(benchmark::State& state) {
    const auto profile = complete_profile(state);
    if (!profile) {
        return;
    }
    auto parsed = valmon::hid::parse_report_descriptor(profile->descriptor);
    if (!parsed) {
        state.SkipWithError(parsed.error().c_str());
        return;
    }
    const std::vector<valmon::hid::Element> elements = std::move(parsed).value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(valmond::init_usage_values(elements));
    }
    state.counters["elements"] = static_cast<double>(elements.size());
    valmond::clear_usage_values();
}
BENCHMARK(BM_BindCompleteProfile);

}  // namespace
