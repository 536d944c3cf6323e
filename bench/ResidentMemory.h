#pragma once

// The resident memory of the benchmark process, for targets on peak memory: the high-water mark of
// the resident set (Linux VmHWM), started afresh at the present resident set through
// /proc/self/clear_refs.

#include <fstream>
#include <malloc.h>
#include <string>

namespace parlume::bench {

// Reads a "Vm...:" line of /proc/self/status, in KiB.
inline long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// Starts a fresh high-water mark at the present resident set; returns that baseline. Memory the
// allocator still keeps from earlier benchmarks is handed back first, so that a buffer reused from
// it cannot hide in the baseline.
inline long resetPeak()
{
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKiB("VmRSS");
}

inline double peakAboveMiB(long baselineKiB)
{
    return static_cast<double>(statusKiB("VmHWM") - baselineKiB) / 1024.0;
}

} // namespace parlume::bench
