/*
 * Answers each request to start a run from the source's token bucket, under the lock of that
 * source's shard alone. An insertion that brings a shard to its part of the threshold makes the
 * same call sweep all shards afterwards. The sweep drops full buckets and sets the next threshold
 * from what remains.
 */
#include "RateLimiter.h"

#include <algorithm>

namespace {

// Enough for the threshold, which publishes no other data: the shard mutexes guard the tables.
constexpr auto Relaxed = std::memory_order_relaxed;

// Sweeping only when the table has doubled keeps the cost per run constant on average, while a
// flood of distinct addresses cannot grow it without bound once their buckets refill.
constexpr std::size_t MinimumSweepSize = 1024;

} // namespace

// `runsPerMinute` must not be zero, as it divides the minute: 60 gives one token a second.
RateLimiter::RateLimiter(const Clock& clock, unsigned burst, unsigned runsPerMinute)
    : clock(clock)
    , burst(burst)
    , refillInterval(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::minutes(1)) /
                     runsPerMinute)
    , sweepAt(MinimumSweepSize) {}

RateLimiter::RunAdmission RateLimiter::tryStartRun(const asio::ip::address& source) {
    const auto now = clock.now();
    const auto taken = takeToken(source, now);
    // Only after takeToken() has let go of its shard: the sweep locks every shard, that one
    // included.
    if (taken.startsSweep) {
        forgetFullBuckets(now);
    }
    return taken.admission;
}

RateLimiter::Taken RateLimiter::takeToken(const asio::ip::address& source, Clock::TimePoint now) {
    auto& shard = buckets.of(source);
    const std::lock_guard lock(shard.mutex);
    auto [bucket, inserted] = shard.table.try_emplace(source, burst, refillInterval, now);
    const bool allowed = bucket->second.tryTake(now);
    return {
        {allowed, allowed ? std::chrono::nanoseconds::zero() : bucket->second.untilNextToken(now)},
        inserted && shard.table.size() * buckets.Count >= sweepAt.load(Relaxed)};
}

// Locks one shard at a time, so the sum may match no single moment.
std::size_t RateLimiter::trackedSources() const {
    std::size_t tracked = 0;
    for (const auto& shard : buckets.all()) {
        const std::lock_guard lock(shard.mutex);
        tracked += shard.table.size();
    }
    return tracked;
}

void RateLimiter::forgetFullBuckets(Clock::TimePoint now) {
    const std::unique_lock sweep(sweeping, std::try_to_lock);
    if (!sweep.owns_lock()) {
        return;
    }
    std::size_t kept = 0;
    for (auto& shard : buckets.all()) {
        const std::lock_guard lock(shard.mutex);
        std::erase_if(shard.table, [now](const auto& entry) { return entry.second.isFull(now); });
        kept += shard.table.size();
    }
    // With 3000 kept the threshold is 6000, first met by a shard of 94 (94 * 64 = 6016).
    sweepAt.store(std::max(MinimumSweepSize, 2 * kept), Relaxed);
}
