/*
 * Reduces the port verdicts to one outcome and an exit code. The order of the tests is the
 * precedence: an interrupt outranks a failed port, which outranks an untested one, then a busy
 * one.
 */
#include "TestReport.h"

#include <algorithm>

std::size_t countOf(const TestReport& report, PortVerdict verdict) {
    return static_cast<std::size_t>(
        std::count_if(report.ports.begin(), report.ports.end(),
                      [verdict](const PortResult& port) { return port.verdict == verdict; }));
}

TestOutcome outcomeOf(const TestReport& report) {
    if (report.interruptedBy) {
        return TestOutcome::Interrupted;
    }
    if (countOf(report, PortVerdict::Failed) > 0) {
        return TestOutcome::Failed;
    }
    // Without the empty check, a report with no ports would count as passed.
    if (countOf(report, PortVerdict::NotTested) > 0 || report.ports.empty()) {
        return TestOutcome::CouldNotTest;
    }
    if (countOf(report, PortVerdict::BusyHere) > 0) {
        return TestOutcome::BusyHere;
    }
    return TestOutcome::Passed;
}

int exitCodeOf(const TestReport& report) {
    if (report.interruptedBy) {
        // The shell's convention for a signal: SIGINT, number 2, gives 130.
        return 128 + *report.interruptedBy;
    }
    return static_cast<int>(outcomeOf(report));
}
