#pragma once

#include <benchmark/benchmark.h>

// The body of every benchmark program's main: the Qt application object the measured code needs
// (an event loop, and for view-models a GUI application), then Google Benchmark.
template <typename Application>
int runBenchmarks(int argc, char** argv)
{
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
