#pragma once

#include <benchmark/benchmark.h>

#include "FailureCountingReporter.h"
#include "PairedTimes.h"

#include <vector>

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

// One summary line a program prints after its paired benchmarks: what it measures, the
// benchmark's function name and the target in milliseconds.
struct PairedFigure {
    const char* what;
    const char* benchmark;
    double target;
};

// The same, for programs of paired benchmarks: their figures summed up at the end, one line each.
template <typename Application>
int runPairedBenchmarks(int argc, char** argv, const std::vector<PairedFigure>& figures)
{
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    parlume::bench::PairedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const PairedFigure& figure : figures)
        reporter.printFigure(figure.what, figure.benchmark, figure.target);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
