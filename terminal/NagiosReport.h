#pragma once

#include "TestReport.h"

#include <string>

// The one status line that monitoring systems read from a plugin: the state that matches the
// exit code, what happened, and after "|" performance data: the counts, and each port's ping
// time in milliseconds ("U" for a port without one).
//   PORT-TEST OK - 2 of 2 UDP ports passed | passed=2;;;0;2 ... udp_5060=0.312ms;;;0;3000 ...
std::string nagiosLine(const TestReport& report);

// The plugin's exit code, which matches its state: an interrupted test is UNKNOWN (3).
int nagiosExitCode(const TestReport& report);
