#pragma once

#include <benchmark/benchmark.h>

#include "FailureCountingReporter.h"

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
