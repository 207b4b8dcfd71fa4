#pragma once

#include "NatCheck.h"

#include <optional>
#include <string>

// What --nat found, with the STUN service as named, and the signal that cut it short.
struct NatRunReport {
    std::string stun; // host:port
    NatReport report;
    std::optional<int> interruptedBy;
};

// 0 when every check asked for ran, 3 when one could not, 128 + the signal's number when one
// ended it.
int natExitCode(const NatRunReport& run);

// One JSON object: each finding as data, the plain-word lines, the exit code.
std::string natJsonReport(const NatRunReport& run);

// The monitoring plugin's status line: WARNING when the router maps each destination to another
// port or forgets an idle mapping within 2 minutes, UNKNOWN when a check could not run, with the
// lifetimes as performance data.
std::string natNagiosLine(const NatRunReport& run);
int natNagiosExitCode(const NatRunReport& run);
