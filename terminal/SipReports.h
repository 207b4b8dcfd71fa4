#pragma once

#include "SipCheck.h"

#include <string>

// The SIP check's report in port-test's three forms: the plain-word lines for people, one JSON
// object for scripts (every path and request, the lines changed), and one status line for
// monitoring, whose state matches the exit code:
//   SIP OK - nothing rewritten over UDP and TCP
std::string sipTextReport(const SipCheckReport& report);
std::string sipJsonReport(const SipCheckReport& report);
std::string sipNagiosLine(const SipCheckReport& report);
