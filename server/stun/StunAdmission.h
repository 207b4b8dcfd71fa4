#pragma once

#include "Clock.h"
#include "RateLimiter.h"
#include "StunOptions.h"
#include "TokenBucket.h"

#include <asio/ip/address.hpp>

// Which STUN datagrams get an answer: within the total rate, and within its source's rate,
// counting each source prefix as one source. Used from the responder's thread only.
class StunAdmission {
public:
    StunAdmission(const Clock& clock, const StunOptions& options, unsigned sourcePrefixV4,
                  unsigned sourcePrefixV6);

    bool admit(const asio::ip::address& source);

private:
    const Clock& clock;
    unsigned prefixV4;
    unsigned prefixV6;
    TokenBucket total;
    RateLimiter perSource;
};
