#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace parlume::bench {

// The console reporter, remembering whether a benchmark failed (SkipWithError): a benchmark
// program exits non-zero then, rather than leave a failure's figures to be read as a result.
class FailureCountingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) failed_ = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool failed() const { return failed_; }

private:
    bool failed_ = false;
};

} // namespace parlume::bench
