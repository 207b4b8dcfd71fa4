#pragma once

#include "AddressRange.h"
#include "AddressTokens.h"
#include "ConnectionLimiter.h"
#include "RateLimiter.h"
#include "SipEchoCounters.h"

#include <chrono>
#include <cstddef>
#include <vector>

// What the SIP echo's listeners count against: the server's connection limits, which its TCP
// connections share with the runs, a rate limit of its own per source, and the runs' read
// deadline and source prefixes.
struct SipEchoServices {
    const AddressTokens& tokens;
    ConnectionLimiter& connections;
    RateLimiter& rate;
    SipEchoCounters& counters;
    unsigned sourcePrefixV4 = 32;
    unsigned sourcePrefixV6 = 64;
    // TCP connections from these come from a balancer and start with a PROXY header.
    const std::vector<AddressRange>& proxyFrom;
    std::chrono::milliseconds readDeadline{5000};
    std::size_t maxMessagesPerConnection = 4;
};
