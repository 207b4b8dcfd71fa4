#pragma once

#include <benchmark/benchmark.h>

// Prints one line per repetition and figure, "NAME.FIGURE VALUE", for scripts/bench to gather:
// NAME.ms is the time per iteration in milliseconds, the others are the benchmark's counters.
class SampleReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
};
