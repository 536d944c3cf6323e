#pragma once

#include <benchmark/benchmark.h>

#include "FailureCountingReporter.h"
#include "PairedTimes.h"

#include <functional>

// The body of every benchmark program's main: the Qt application object the measured code needs
// (an event loop, and for view-models a GUI application), then Google Benchmark. A program whose
// benchmark failed exits non-zero.
template <typename Application>
int runBenchmarks(int argc, char** argv)
{
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    parlume::bench::FailureCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}

// The same, keeping the paired figures, which `summary` prints once every benchmark ran.
template <typename Application>
int runPairedBenchmarks(int argc, char** argv,
                        const std::function<void(const parlume::bench::PairedReporter&)>& summary)
{
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    parlume::bench::PairedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
