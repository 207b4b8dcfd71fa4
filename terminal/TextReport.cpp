/*
 * Puts a finished test's results into the lines people read. portLine lays one port out in padded
 * columns, and summaryLine counts the verdicts through countOf and joins them into one sentence.
 * Both take their words from verdictText, so a verdict reads the same in either place. ipv6Lines
 * passes on the stored note or leaves the wording to ipv6Findings.
 */
#include "TextReport.h"

#include "DurationText.h"
#include "Ipv6Told.h"

namespace {

// Wide enough for "65535/udp" and "not tested", so the columns line up.
constexpr std::size_t PortWidth = 9;
constexpr std::size_t VerdictWidth = 10;

// Text at or beyond the width comes back whole, never cut.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

} // namespace

std::string verdictText(PortVerdict verdict) {
    switch (verdict) {
    case PortVerdict::Passed:
        return "passed";
    case PortVerdict::Failed:
        return "failed";
    case PortVerdict::BusyHere:
        return "busy here";
    // Leaves the switch so that the return below also covers a value outside the enumerators.
    case PortVerdict::NotTested:
        break;
    }
    return "not tested";
}

std::string portLine(const PortResult& port) {
    // A time, where set, wins over the reason; a NotTested port's own reason is not shown.
    const std::string detail = port.time ? millisecondsText(*port.time)
                               : port.verdict == PortVerdict::NotTested ? std::string()
                                                                        : port.reason;
    std::string line = padded(std::to_string(port.port) + "/udp", PortWidth) + "  " +
                       padded(verdictText(port.verdict), VerdictWidth) + "  " + detail;
    // An empty detail would leave the column gap at the end: "not tested" loses the two blanks
    // after it.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::string summaryLine(const TestReport& report) {
    std::string line = "Server " + report.server + (report.overIpv6 ? " over IPv6: " : ": ") +
                       std::to_string(countOf(report, PortVerdict::Passed)) + " of " +
                       std::to_string(report.ports.size()) +
                       (report.ports.size() == 1 ? " port passed" : " ports passed");
    for (const PortVerdict verdict :
         {PortVerdict::Failed, PortVerdict::BusyHere, PortVerdict::NotTested}) {
        if (const auto count = countOf(report, verdict); count > 0) {
            line += ", " + std::to_string(count) + " " + verdictText(verdict);
        }
    }
    line += ".";
    // Why the test ended early, once rather than on every port it left untested.
    if (countOf(report, PortVerdict::NotTested) > 0 && !report.reasons.empty()) {
        line += " " + report.reasons.back();
    }
    return line;
}

std::vector<std::string> ipv6Lines(const TestReport& report) {
    // A set noIpv6 wins; the port lists are then not looked at.
    if (report.noIpv6) {
        return {*report.noIpv6};
    }
    return ipv6Findings(report.ports, report.ipv6Ports);
}
