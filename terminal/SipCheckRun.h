#pragma once

#include "SipCheck.h"

#include <optional>

// The SIP check from the terminal: runs it and ends it early at SIGINT, SIGTERM or SIGHUP
// (InterruptSignals), whose number `interruptedBy` then holds.
SipCheckReport runSipCheckFromTerminal(const SipCheckSettings& settings,
                                       std::optional<int>& interruptedBy);
