/*
 * Writes each measured run to standard output as plain text lines, or one .error line in place of
 * its figures when the run failed.
 */
#include "SampleReporter.h"

#include <iostream>

bool SampleReporter::ReportContext(const Context&) {
    return true;
}

void SampleReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Aggregates over repetitions, such as a mean or median, are left out.
        if (run.run_type != Run::RT_Iteration) {
            continue;
        }
        const std::string name = run.run_name.function_name;
        if (run.error_occurred) {
            std::cout << name << ".error " << run.error_message << std::endl;
            continue;
        }
        // The adjusted time is in the run's own unit: 2500 us becomes 2500 * 1e3 / 1e6 = 2.5 ms.
        const double milliseconds = run.GetAdjustedRealTime() *
                                    benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                    benchmark::GetTimeUnitMultiplier(run.time_unit);
        std::cout << name << ".ms " << milliseconds << '\n';
        for (const auto& [counter, value] : run.counters) {
            std::cout << name << '.' << counter << ' ' << value.value << '\n';
        }
        std::cout << std::flush;
    }
}
