#pragma once

// The resident memory of the benchmark process, for targets on peak memory: the high-water mark of
// the resident set (Linux VmHWM), started afresh at the present resident set through
// /proc/self/clear_refs. And the memory of the processes this one started, for code that runs
// in processes of its own (the web engine's).

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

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

// The proportional set (Pss: each shared page split between the processes sharing it, so that the
// sum counts it once) of `pid` and of every process below it, in KiB; this process by default.
inline long treeProportionalKiB(long pid = ::getpid())
{
    const std::string folder = "/proc/" + std::to_string(pid);
    long total = 0;
    std::ifstream rollup(folder + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) {
            total = std::stol(line.substr(4));
            break;
        }
    }
    // A process's children are listed under the thread that started each (the web engine starts
    // its own from a thread of its own).
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(folder + "/task", error)) {
        std::ifstream children(task.path() / "children");
        long child = 0;
        while (children >> child)
            total += treeProportionalKiB(child);
    }
    return total;
}

} // namespace parlume::bench
