// ENERGY over years of history, as the daemon answers it. The yearly files hold a value in every
// hour of every day and are written by the daemon's own store. Each request form asks about the
// oldest year, with the history cache cold (the first question after start, which reads the
// file) and warm (every later one), for roots of 1, 5 and 10 years; and every year of a root is
// asked once, as the energy page browsing them all would, to see what the cache then holds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/full_year.h"
#include "bench/temp_root.h"
#include "daemon/src/daemon_loop.h"
#include "daemon/src/energy.h"
#include "daemon/src/protocol.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/watthour_document.h"
#include "daemon/src/watthour_history.h"
#include "platform/paths/paths.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace {

namespace fs = std::filesystem;
using valmon::bench::TempRoot;
using valmon::bench::utc;
using valmon::bench::watt_hours;

constexpr int kLastYear = 2030;  // "now" is in it; the history runs up to it
constexpr std::array<int, 3> kYearCounts{1, 5, 10};
constexpr int kMostYears = 10;

// Every hour of the year but its last is added to the year's document the way a store adds it;
// the last goes through the store itself, which writes the file.
bool write_full_year(int year) {
    valmond::addWattageHourDictionary(year, valmon::bench::full_year(year, 23));
    return valmond::saveWattageHourPropertyList(utc(year, 12, 31, 23), watt_hours(31, 23));
}

// The daemon's loop on a virtual clock set in the last year, in UTC, with one root per count of
// years.
class Histories {
public:
    Histories() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        clock_.set_wall(std::chrono::system_clock::from_time_t(::timegm(&now_)));
    }
    ~Histories() { valmond::set_daemon_loop(nullptr); }
    Histories(const Histories&) = delete;
    Histories& operator=(const Histories&) = delete;

    // The ten-year root is generated; the others copy its newest files.
    bool generate() {
        loop_ = valmon::runloop::RunLoop::create(clock_);
        if (loop_ == nullptr) {
            return false;
        }
        valmond::set_daemon_loop(loop_.get());
        valmond::set_alone_mode(false);
        std::error_code error;
        const TempRoot& full = root(kMostYears);
        full.use();
        fs::create_directories(valmon::paths::config_dir(), error);
        for (int year = kLastYear - kMostYears + 1; year <= kLastYear; ++year) {
            if (!write_full_year(year)) {
                return false;
            }
        }
        valmond::reset_watthour_history();
        for (std::size_t i = 0; i + 1 < kYearCounts.size(); ++i) {
            const TempRoot& part = root(kYearCounts[i]);
            part.use();
            fs::create_directories(valmon::paths::config_dir(), error);
            for (int year = kLastYear - kYearCounts[i] + 1; year <= kLastYear; ++year) {
                full.use();
                const std::string from = valmon::paths::watt_history_file(year);
                part.use();
                if (!fs::copy_file(from, valmon::paths::watt_history_file(year), error)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Makes the root of that many years the daemon's, with nothing cached.
    void use(int years) {
        root(years).use();
        valmond::reset_watthour_history();
    }

private:
    const TempRoot& root(int years) const {
        const auto* at = std::find(kYearCounts.begin(), kYearCounts.end(), years);
        return *roots_[static_cast<std::size_t>(at - kYearCounts.begin())];
    }

    std::tm now_{utc(kLastYear, 12, 31, 12)};
    valmon::runloop::VirtualClock clock_;
    std::unique_ptr<valmon::runloop::RunLoop> loop_;
    std::array<std::unique_ptr<TempRoot>, kYearCounts.size()> roots_{
        std::make_unique<TempRoot>("vmenergy1"), std::make_unique<TempRoot>("vmenergy5"),
        std::make_unique<TempRoot>("vmenergy10")};
};

// Generated on first use, for all the benchmarks; nullptr when that failed.
Histories* histories() {
    static Histories h;
    static const bool generated = h.generate();
    return generated ? &h : nullptr;
}

enum form : int { DAY, WEEK, MONTH, YEAR, MIN_DATE };

// Each form asks about the oldest year of the root; the week starts on 28 December, so it runs
// into the next year's file too.
std::string request(int which, int years) {
    const std::string oldest = std::to_string(kLastYear - years + 1);
    switch (which) {
        case DAY:
            return "ENERGY\nday=" + oldest + "0615\n\n";
        case WEEK:
            return "ENERGY\nweek=" + oldest + "1228\n\n";
        case MONTH:
            return "ENERGY\nmonth=" + oldest + "07\n\n";
        case YEAR:
            return "ENERGY\nyear=" + oldest + "\n\n";
        default:
            return "ENERGY\nmin_date\n\n";
    }
}

constexpr std::array<const char*, 5> kFormNames{"day", "week", "month", "year", "min_date"};

std::size_t heap_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Every run carries the same counters: the CSV output wants them in each row. The heap the
// history cache holds is what emptying it gives back; the cache is left empty.
void report(benchmark::State& state, const std::string& what, int years,
            const std::string& response) {
    state.SetLabel(what + ", " + std::to_string(years) + (years == 1 ? " year" : " years"));
    state.counters["reply_bytes"] = static_cast<double>(response.size());
    state.counters["oldest_file_bytes"] =
        static_cast<double>(fs::file_size(valmon::paths::watt_history_file(kLastYear - years + 1)));
    const std::size_t cached = heap_in_use();
    valmond::reset_watthour_history();
    const std::size_t empty = heap_in_use();
    state.counters["cache_heap_bytes"] = static_cast<double>(cached > empty ? cached - empty : 0);
}

void report(benchmark::State& state, int which, int years, const std::string& response) {
    report(state, kFormNames[static_cast<std::size_t>(which)], years, response);
}

// The reply names the form and carries the history's values, not the zeros of a year without
// data: a benchmark of the wrong answer would tell nothing.
bool plausible(const std::string& response, int which, int years) {
    const std::string head = std::string{"ENERGY\n"} + kFormNames[static_cast<std::size_t>(which)];
    if (which == MIN_DATE) {
        return response == head + "=" + std::to_string(kLastYear - years + 1) + "0101\n\n";
    }
    return response.starts_with(head + "=") && response.find("=0,0,0,0,0") == std::string::npos;
}

bool answer(const std::string& text, std::string& response) {
    response.clear();
    return valmond::get_energy_response(text, response, valmond::MODE_REPLY);
}

// Makes the root of that many years the daemon's, with nothing cached; false, and the run
// skipped, when the history files could not be written.
bool use_root(benchmark::State& state, int years) {
    Histories* h = histories();
    if (h == nullptr) {
        state.SkipWithError("cannot write the history files");
        return false;
    }
    h->use(years);
    return true;
}

void BM_EnergyWarm(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int years = static_cast<int>(state.range(1));
    if (!use_root(state, years)) {
        return;
    }
    const std::string text = request(which, years);
    std::string response;
    if (!answer(text, response) || !plausible(response, which, years)) {
        state.SkipWithError(("ENERGY was not answered from the history: " + response).c_str());
        return;
    }
    for (auto _ : state) {
        answer(text, response);
        benchmark::DoNotOptimize(response.data());
    }
    report(state, which, years, response);
}

void BM_EnergyCold(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int years = static_cast<int>(state.range(1));
    if (!use_root(state, years)) {
        return;
    }
    const std::string text = request(which, years);
    std::string response;
    for (auto _ : state) {
        state.PauseTiming();
        valmond::reset_watthour_history();
        state.ResumeTiming();
        answer(text, response);
        benchmark::DoNotOptimize(response.data());
    }
    report(state, which, years, response);
}

// Each year of the root asked once, oldest first, from an empty cache.
void BM_EnergyEveryYear(benchmark::State& state) {
    const int years = static_cast<int>(state.range(0));
    if (!use_root(state, years)) {
        return;
    }
    std::string response;
    for (auto _ : state) {
        state.PauseTiming();
        valmond::reset_watthour_history();
        state.ResumeTiming();
        for (int year = kLastYear - years + 1; year <= kLastYear; ++year) {
            answer("ENERGY\nyear=" + std::to_string(year) + "\n\n", response);
            benchmark::DoNotOptimize(response.data());
        }
    }
    report(state, "every year", years, response);
}

void every_form_and_root(benchmark::internal::Benchmark* b) {
    for (int which = DAY; which <= MIN_DATE; ++which) {
        for (const int years : kYearCounts) {
            b->Args({which, years});
        }
    }
    b->ArgNames({"form", "years"});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_EnergyWarm)->Apply(every_form_and_root);
BENCHMARK(BM_EnergyCold)->Apply(every_form_and_root);
BENCHMARK(BM_EnergyEveryYear)
    ->ArgName("years")
    ->Arg(kYearCounts[0])
    ->Arg(kYearCounts[1])
    ->Arg(kYearCounts[2])
    ->Unit(benchmark::kMicrosecond);

}  // namespace
