/*
 * Turns a finished port test into the line and exit code of a monitoring plugin. nagiosLine()
 * takes the outcome once and uses it for both the state word and the text, then adds the counts
 * and times after a bar. The text goes through oneLine() before that bar is added, so the only bar
 * in the line is the one that starts the performance data.
 */
#include "NagiosReport.h"

#include "PrintableText.h"

#include <algorithm>
#include <cstdio>

namespace {

const char* stateName(TestOutcome outcome) {
    switch (outcome) {
    case TestOutcome::Passed:
        return "OK";
    case TestOutcome::BusyHere:
        return "WARNING";
    case TestOutcome::Failed:
        return "CRITICAL";
    case TestOutcome::CouldNotTest:
    case TestOutcome::Interrupted:
        break;
    }
    return "UNKNOWN";
}

// Port numbers in the report's order, such as "5060,5062". Only the ports of the main test are
// looked at, not those of the IPv6 test beside it.
std::string portsWith(const TestReport& report, PortVerdict verdict) {
    std::string list;
    for (const auto& port : report.ports) {
        if (port.verdict == verdict) {
            list += (list.empty() ? "" : ",") + std::to_string(port.port);
        }
    }
    return list;
}

std::string statusText(const TestReport& report, TestOutcome outcome) {
    // A test that could not start has no ports to count: its reason is all there is.
    if (report.ports.empty() && !report.reasons.empty()) {
        return report.reasons.back();
    }
    std::string text = std::to_string(countOf(report, PortVerdict::Passed)) + " of " +
                       std::to_string(report.ports.size()) + " UDP ports passed" +
                       (report.overIpv6 ? " over IPv6" : "");
    if (const auto failed = countOf(report, PortVerdict::Failed); failed > 0) {
        text += ", " + std::to_string(failed) + " failed (" +
                portsWith(report, PortVerdict::Failed) + ")";
    }
    if (const auto busy = countOf(report, PortVerdict::BusyHere); busy > 0) {
        text += ", " + std::to_string(busy) + " busy here (" +
                portsWith(report, PortVerdict::BusyHere) + ")";
    }
    // Beside IPv4, IPv6 is news but no alarm: the state stays IPv4's.
    if (!report.ipv6Ports.empty()) {
        const auto passed = std::ranges::count_if(report.ipv6Ports, [](const PortResult& port) {
            return port.verdict == PortVerdict::Passed;
        });
        text += "; over IPv6 " + std::to_string(passed) + " of " +
                std::to_string(report.ipv6Ports.size()) + " passed";
    }
    // Here the counts are already in the text; the last reason follows them only for the two
    // outcomes that stateName() shows as UNKNOWN.
    if ((outcome == TestOutcome::CouldNotTest || outcome == TestOutcome::Interrupted) &&
        !report.reasons.empty()) {
        text += ": " + report.reasons.back();
    }
    return text;
}

// The monitor reads one line, and "|" starts its performance data: neither a line feed nor a
// bar from the command line or a peer may stand in the text.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '|', '/');
    return printable(text);
}

// The fields after the value are warning, critical, minimum and maximum. Both thresholds stay
// empty, so 2 of 4 gives " passed=2;;;0;4"; the leading space parts it from the entry before.
std::string count(const char* label, std::size_t value, std::size_t of) {
    return std::string(" ") + label + "=" + std::to_string(value) + ";;;0;" + std::to_string(of);
}

std::string timeOf(const PortResult& port, std::chrono::milliseconds timeout,
                   const char* label = "udp_") {
    std::string value = "U";
    // The time is in microseconds: 312 becomes "0.312ms". A port without a time keeps "U", the
    // plugin format's mark for an unknown value.
    if (port.time) {
        char milliseconds[32];
        std::snprintf(milliseconds, sizeof milliseconds, "%.3fms",
                      static_cast<double>(port.time->count()) / 1000.0);
        value = milliseconds;
    }
    return " " + std::string(label) + std::to_string(port.port) + "=" + value + ";;;0;" +
           std::to_string(timeout.count());
}

} // namespace

std::string nagiosLine(const TestReport& report) {
    const TestOutcome outcome = outcomeOf(report);
    const auto all = report.ports.size();
    std::string line = std::string("PORT-TEST ") + stateName(outcome) + " - " +
                       oneLine(statusText(report, outcome));
    // Without ports there is nothing to count or time, so the line ends with the text and has no
    // bar.
    if (all == 0) {
        return line + "\n";
    }
    line += " |" + count("passed", countOf(report, PortVerdict::Passed), all) +
            count("failed", countOf(report, PortVerdict::Failed), all) +
            count("busy_here", countOf(report, PortVerdict::BusyHere), all) +
            count("not_tested", countOf(report, PortVerdict::NotTested), all);
    for (const auto& port : report.ports) {
        line += timeOf(port, report.timeout);
    }
    // The same port number may stand in both lists; the prefix of its own keeps the two labels
    // apart.
    for (const auto& port : report.ipv6Ports) {
        line += timeOf(port, report.timeout, "udp6_");
    }
    return line + "\n";
}

int nagiosExitCode(const TestReport& report) {
    // An interrupted test takes the code of CouldNotTest, so that it agrees with the UNKNOWN that
    // stateName() gives for both outcomes.
    return report.interruptedBy ? static_cast<int>(TestOutcome::CouldNotTest) : exitCodeOf(report);
}
