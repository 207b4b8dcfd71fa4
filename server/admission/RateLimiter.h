#pragma once

#include "Clock.h"
#include "TokenBucket.h"

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>

// Limits how many test runs each source address may start: a token bucket per address. Safe to
// call from any thread.
class RateLimiter {
public:
    RateLimiter(const Clock& clock, unsigned burst, unsigned runsPerMinute);

    struct RunAdmission {
        bool allowed;
        // When refused: how long until the source may start its next run.
        std::chrono::nanoseconds retryAfter;
    };

    RunAdmission tryStartRun(const asio::ip::address& source);

    std::size_t trackedSources() const;

private:
    void forgetFullBuckets(Clock::TimePoint now);

    const Clock& clock;
    unsigned burst;
    std::chrono::nanoseconds refillInterval;
    mutable std::mutex mutex;
    std::map<asio::ip::address, TokenBucket> buckets;
    std::size_t sweepAt;
};
