// main() of the application's benchmarks: Qt offscreen, with its runtime and configuration
// directories and the system's paths under temporary ones, then the benchmarks linked in.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "bench/temp_root.h"

int main(int argc, char** argv) {
    const valmon::bench::TempRoot root{"orvbench"};
    const valmon::bench::TempRoot runtime{"orvbrun"};
    const valmon::bench::TempRoot config{"orvbcfg"};
    root.use();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
