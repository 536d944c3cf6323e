#pragma once

#include "FailureCountingReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace parlume::bench {

// An operation and its baseline timed in the same loop, one after the other in alternating order,
// so that both see the same machine: the ratio of medians from separate runs flips with whatever
// else the machine does meanwhile, the median of paired ratios does not. Each sample is one pair
// (or one block of pairs); the counters give the medians of both times, in milliseconds or
// microseconds, and the median of the ratios (operation / baseline) with its quartiles.
class PairedTimes {
public:
    using Duration = std::chrono::duration<double>;

    void add(Duration measured, Duration baseline)
    {
        measured_.push_back(measured.count());
        baseline_.push_back(baseline.count());
        ratios_.push_back(measured.count() / baseline.count());
    }

    void report(benchmark::State& state, double secondsPerUnit) const
    {
        if (ratios_.empty()) return;
        state.counters["measured"] = quantile(measured_, 0.5) / secondsPerUnit;
        state.counters["baseline"] = quantile(baseline_, 0.5) / secondsPerUnit;
        state.counters["ratio"] = quantile(ratios_, 0.5);
        state.counters["ratio_q1"] = quantile(ratios_, 0.25);
        state.counters["ratio_q3"] = quantile(ratios_, 0.75);
        state.counters["pairs"] = static_cast<double>(ratios_.size());
    }

    // The median of the measured times, in seconds (0 before the first pair).
    double measuredMedian() const { return measured_.empty() ? 0 : quantile(measured_, 0.5); }

    static double quantile(std::vector<double> values, double q)
    {
        std::sort(values.begin(), values.end());
        const double position = q * static_cast<double>(values.size() - 1);
        const auto below = static_cast<std::size_t>(position);
        const std::size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
    }

private:
    std::vector<double> measured_, baseline_, ratios_;
};

// Keeps the counters of the last run of each benchmark, for the summary lines a program prints at
// the end.
class PairedReporter : public FailureCountingReporter {
public:
    struct Figures {
        double measured = 0, baseline = 0, ratio = 0, ratioQ1 = 0, ratioQ3 = 0, pairs = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || !run.counters.count("ratio")) continue;
            const auto value = [&](const char* name) { return run.counters.at(name).value; };
            figures_[run.run_name.function_name] = {value("measured"), value("baseline"), value("ratio"),
                                                    value("ratio_q1"), value("ratio_q3"), value("pairs")};
        }
        FailureCountingReporter::ReportRuns(runs);
    }

    const Figures* figures(const std::string& benchmark) const
    {
        const auto found = figures_.find(benchmark);
        return found == figures_.end() ? nullptr : &found->second;
    }

    // One summary line: the figure beside its baseline, the ratio, and whether the target (in
    // milliseconds) was met. Nothing for a benchmark that did not run.
    void printFigure(const char* what, const char* benchmark, double target) const
    {
        const Figures* f = figures(benchmark);
        if (!f) return;
        std::printf("%-28s %8.3f ms beside %8.3f ms (ratio %.2f, quartiles %.2f-%.2f over %.0f pairs; target <= "
                    "%.3g ms: %s)\n",
                    what, f->measured, f->baseline, f->ratio, f->ratioQ1, f->ratioQ3, f->pairs, target,
                    f->measured <= target ? "met" : "MISSED");
    }

private:
    std::map<std::string, Figures> figures_;
};

} // namespace parlume::bench
