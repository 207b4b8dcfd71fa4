/*
 * Checks by hand-worked sequences how a token bucket, a per-source run limiter and a connection
 * limiter admit and refuse. The rate tests step a FakeClock themselves, so the exact moment of a
 * refill can be tested without sleeping. Each test builds its own limiter, and its expectations
 * depend on the order of the calls before them, since every admitted call uses up a token or a
 * slot.
 */
#include "ConnectionLimiter.h"
#include "FakeClock.h"
#include "RateLimiter.h"
#include "TokenBucket.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// One IPv4 and one IPv6 address, so the limiters are keyed by both families.
const auto first = asio::ip::make_address("127.0.0.2");
const auto second = asio::ip::make_address("::1");

TEST(TokenBucket, AllowsABurstThenRefillsOneTokenPerIntervalUpToItsCapacity) {
    FakeClock clock;
    TokenBucket bucket(3, 1s, clock.now());
    EXPECT_TRUE(bucket.isFull(clock.now()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(bucket.tryTake(clock.now())) << i;
    }
    EXPECT_FALSE(bucket.tryTake(clock.now()));
    // Tests both sides of the boundary: nothing at 999 ms, one token at 1000 ms. The second take
    // after it fails, so the interval brought exactly one.
    clock.advance(999ms);
    EXPECT_FALSE(bucket.tryTake(clock.now()));
    clock.advance(1ms);
    EXPECT_TRUE(bucket.tryTake(clock.now()));
    EXPECT_FALSE(bucket.tryTake(clock.now()));
    // A long pause refills to the capacity, never beyond.
    clock.advance(1h);
    EXPECT_TRUE(bucket.isFull(clock.now()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(bucket.tryTake(clock.now())) << i;
    }
    EXPECT_FALSE(bucket.tryTake(clock.now()));
}

TEST(TokenBucket, AClockSteppingBackDoesNotRefillOrDrain) {
    FakeClock clock;
    TokenBucket bucket(1, 1s, clock.now());
    EXPECT_TRUE(bucket.tryTake(clock.now()));
    // The bucket is empty here. If the 10 s step back counted as negative refill, the take one
    // second later would fail too.
    EXPECT_FALSE(bucket.tryTake(clock.now() - 10s));
    clock.advance(1s);
    EXPECT_TRUE(bucket.tryTake(clock.now()));
}

TEST(RateLimiter, RefusesASourceOverItsRateAndLetsItBackAfterTheRefill) {
    FakeClock clock;
    RateLimiter limiter(clock, 2, 60); // one run per second, bursts of two
    EXPECT_TRUE(limiter.tryStartRun(first));
    EXPECT_TRUE(limiter.tryStartRun(first));
    EXPECT_FALSE(limiter.tryStartRun(first));
    EXPECT_TRUE(limiter.tryStartRun(second)) << "another address has its own bucket";
    clock.advance(1s);
    EXPECT_TRUE(limiter.tryStartRun(first));
    EXPECT_FALSE(limiter.tryStartRun(first));
}

TEST(RateLimiter, TracksOnlyAboutTheSourcesSeenWithinOneRefillWindow) {
    FakeClock clock;
    constexpr unsigned Burst = 1;
    constexpr unsigned RunsPerMinute = 12;
    // A bucket emptied by one run is full again after this long, and can then be forgotten.
    constexpr auto RefillWindow =
        std::chrono::milliseconds(std::chrono::minutes(1)) / RunsPerMinute;
    constexpr auto Step = 1ms;
    constexpr std::size_t Addresses = 200'000;
    // New addresses arrive one per step; at most this many have a bucket still refilling. The table
    // may hold twice that between two sweeps of refilled buckets.
    constexpr std::size_t Refilling = RefillWindow / Step;
    constexpr std::size_t Bound = 2 * Refilling + 1;
    static_assert(Addresses > 10 * Bound, "too few addresses to show that old buckets go");
    RateLimiter limiter(clock, Burst, RunsPerMinute);
    EXPECT_TRUE(limiter.tryStartRun(first));
    std::size_t mostTracked = 0;
    for (std::uint32_t i = 0; i < Addresses; ++i) {
        limiter.tryStartRun(asio::ip::address_v4(0x0A000000u + i));
        clock.advance(Step);
        // Sampled at every step, because a size read only at the end could miss the peak before a
        // sweep.
        mostTracked = std::max(mostTracked, limiter.trackedSources());
    }
    EXPECT_LE(mostTracked, Bound) << "buckets are kept long after they have refilled";
    // 200 s have passed since the first run, forty refill windows.
    EXPECT_TRUE(limiter.tryStartRun(first)) << "a forgotten address starts with a full bucket";
}

TEST(ConnectionLimiter, CapsConnectionsInTotalAndPerSourceAndFreesSlotsOnRelease) {
    using Admission = ConnectionLimiter::Admission;
    ConnectionLimiter limiter(3, 2);
    EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted);
    EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted);
    // Only two of three slots are taken, so the refusal can come only from the per-source cap.
    EXPECT_EQ(limiter.tryAcquire(first), Admission::TooManyFromSource);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::Admitted);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::TooManyInTotal);
    // The two refused attempts must not have taken slots.
    EXPECT_EQ(limiter.openConnections(), 3u);
    limiter.release(first);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::Admitted);
    // `first` holds one connection, below its own cap, but `second` took the freed slot.
    EXPECT_EQ(limiter.tryAcquire(first), Admission::TooManyInTotal);
    limiter.release(second);
    limiter.release(second);
    EXPECT_EQ(limiter.openConnections(), 1u);
    EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted);
    EXPECT_EQ(limiter.tryAcquire(first), Admission::TooManyFromSource);
}

} // namespace
