#pragma once

#include "Clock.h"
#include "SourceShards.h"
#include "TokenBucket.h"

#include <asio/ip/address.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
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
    struct Taken {
        RunAdmission admission;
        // The bucket is new, and its shard holds its part of the sweep's threshold.
        bool startsSweep;
    };
    // The source's bucket, made if it has none, and a token from it if there is one.
    Taken takeToken(const asio::ip::address& source, Clock::TimePoint now);
    void forgetFullBuckets(Clock::TimePoint now);

    const Clock& clock;
    unsigned burst;
    std::chrono::nanoseconds refillInterval;
    SourceShards<TokenBucket> buckets;
    // How many buckets in all start the next sweep: the first shard to hold its part of them
    // starts it, so the shards together never hold more. Changed by the sweeps alone.
    alignas(64) std::atomic<std::size_t> sweepAt;
    // One sweep at a time; a run that finds one going leaves the table to it.
    std::mutex sweeping;
};
