#pragma once

#include "TestReport.h"

#include <string>
#include <vector>

// The report for people: one line per port, then one summary line.

// "5060/udp  passed      0.3 ms", "5061/udp  failed      no ping within 3 s".
std::string portLine(const PortResult& port);

// "Server localhost:8585: 3 of 4 ports passed, 1 failed."
std::string summaryLine(const TestReport& report);

// The test over IPv6 in words, between the port lines and the summary: the one line of a test
// without it, or each port's verdict there; nothing when nothing is to be said.
std::vector<std::string> ipv6Lines(const TestReport& report);

// The words for a verdict: "passed", "failed", "busy here", "not tested".
std::string verdictText(PortVerdict verdict);
