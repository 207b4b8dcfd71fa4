#pragma once

#include "NatCheck.h"
#include "NatReports.h"

#include <ostream>

// Runs the NAT check until it ends or SIGINT, SIGTERM or SIGHUP cancels it (at once, with the
// report of what it had). Where `progressShown`, `progress` gets a line drawn in place with how
// far it is and what it measures, erased at the end.
NatRunReport runNatFromTerminal(const NatCheckSettings& settings, std::ostream& progress,
                                bool progressShown);
