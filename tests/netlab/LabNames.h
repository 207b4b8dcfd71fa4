#pragma once

#include <string>

// Lab namespaces are named "ptlab-PID-N-HOST": unique among the test processes that run at once,
// and telling which process made them, so that what a killed test left behind can be found.

// A new "ptlab-PID-N-" for a lab of this process.
std::string NewLabPrefix();

// Removes the namespaces of labs whose process no longer runs (with what still runs inside them);
// those of running processes, other test suites' included, stay. Gives how many it removed.
int SweepStaleLabs();
