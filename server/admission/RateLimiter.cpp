#include "RateLimiter.h"

#include <algorithm>

namespace {

// Sweeping only when the table has doubled keeps the cost per run constant on average, while a
// flood of distinct addresses cannot grow it without bound once their buckets refill.
constexpr std::size_t MinimumSweepSize = 1024;

} // namespace

RateLimiter::RateLimiter(const Clock& clock, unsigned burst, unsigned runsPerMinute)
    : clock(clock)
    , burst(burst)
    , refillInterval(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::minutes(1)) /
                     runsPerMinute)
    , sweepAt(MinimumSweepSize) {}

RateLimiter::RunAdmission RateLimiter::tryStartRun(const asio::ip::address& source) {
    const std::lock_guard lock(mutex);
    const auto now = clock.now();
    auto [bucket, inserted] = buckets.try_emplace(source, burst, refillInterval, now);
    const bool allowed = bucket->second.tryTake(now);
    const auto retryAfter =
        allowed ? std::chrono::nanoseconds::zero() : bucket->second.untilNextToken(now);
    if (inserted && buckets.size() >= sweepAt) {
        forgetFullBuckets(now);
    }
    return {allowed, retryAfter};
}

std::size_t RateLimiter::trackedSources() const {
    const std::lock_guard lock(mutex);
    return buckets.size();
}

void RateLimiter::forgetFullBuckets(Clock::TimePoint now) {
    std::erase_if(buckets, [now](const auto& entry) { return entry.second.isFull(now); });
    sweepAt = std::max(MinimumSweepSize, 2 * buckets.size());
}
