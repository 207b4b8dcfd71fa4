#include "ConnectionLimiter.h"
#include "FakeClock.h"
#include "RateLimiter.h"
#include "RefusalTally.h"
#include "SourcePrefix.h"
#include "SourceShards.h"
#include "TokenBucket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const auto first = asio::ip::make_address("127.0.0.2");
const auto second = asio::ip::make_address("::1");

TEST(TokenBucket, AllowsABurstThenRefillsOneTokenPerIntervalUpToItsCapacity) {
    FakeClock clock;
    // Capacity of three, one token back per second, full from the start.
    TokenBucket bucket(3, 1s, clock.now());
    EXPECT_TRUE(bucket.isFull(clock.now()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(bucket.tryTake(clock.now())) << i;
    }
    EXPECT_FALSE(bucket.tryTake(clock.now()));
    clock.advance(999ms);
    EXPECT_FALSE(bucket.tryTake(clock.now()));
    // The refused try at 999 ms must not restart the wait: the token is due one second after the
    // bucket was emptied, whatever was asked in between.
    clock.advance(1ms);
    EXPECT_TRUE(bucket.tryTake(clock.now()));
    EXPECT_FALSE(bucket.tryTake(clock.now()));
    // A long pause refills to the capacity, never beyond.
    clock.advance(1h);
    // An hour is worth 3600 tokens at this rate, yet just three can be taken.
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
    // The elapsed time is negative here. Counted as minus ten tokens, it would make the try after
    // the next second fail.
    EXPECT_FALSE(bucket.tryTake(clock.now() - 10s));
    clock.advance(1s);
    EXPECT_TRUE(bucket.tryTake(clock.now()));
}

TEST(RateLimiter, RefusesASourceOverItsRateAndLetsItBackAfterTheRefill) {
    FakeClock clock;
    RateLimiter limiter(clock, 2, 60); // one run per second, bursts of two
    EXPECT_TRUE(limiter.tryStartRun(first).allowed);
    EXPECT_TRUE(limiter.tryStartRun(first).allowed);
    const auto refused = limiter.tryStartRun(first);
    EXPECT_FALSE(refused.allowed);
    // The bucket is empty and no time has passed, so a whole interval remains.
    EXPECT_EQ(refused.retryAfter, 1s);
    EXPECT_TRUE(limiter.tryStartRun(second).allowed) << "another address has its own bucket";
    clock.advance(1s);
    EXPECT_TRUE(limiter.tryStartRun(first).allowed);
    clock.advance(250ms);
    // The run allowed just before emptied the bucket again, so 250 ms later 750 ms of the second
    // are left.
    EXPECT_EQ(limiter.tryStartRun(first).retryAfter, 750ms) << "a quarter of a token refilled";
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
    // With 12 runs per minute a bucket refills in 5000 ms, which gives 5000 refilling addresses at
    // one per millisecond and a bound of 10001.
    constexpr std::size_t Bound = 2 * Refilling + 1;
    static_assert(Addresses > 10 * Bound, "too few addresses to show that old buckets go");
    RateLimiter limiter(clock, Burst, RunsPerMinute);
    EXPECT_TRUE(limiter.tryStartRun(first).allowed);
    std::size_t mostTracked = 0;
    std::size_t refusedWhileRefilling = 0;
    // The loop covers 200 simulated seconds, forty refill windows, so a table that never forgot
    // would end far above the bound.
    for (std::uint32_t i = 0; i < Addresses; ++i) {
        limiter.tryStartRun(asio::ip::address_v4(0x0A000000u + i));
        // The sweeps meanwhile must keep the bucket that is still refilling, and its limit.
        if (i < Refilling) {
            // These tries fall 0 to 4999 ms after the first run, all before its token is back at
            // 5000 ms, so each must be refused. Dropping the bucket early would give the address a
            // full one and allow a run.
            refusedWhileRefilling += limiter.tryStartRun(first).allowed ? 0 : 1;
        }
        clock.advance(Step);
        // Sampled at each step because the table grows between sweeps, and its size at the end
        // could miss the peak.
        mostTracked = std::max(mostTracked, limiter.trackedSources());
    }
    EXPECT_LE(mostTracked, Bound) << "buckets are kept long after they have refilled";
    EXPECT_EQ(refusedWhileRefilling, Refilling) << "a sweep let an address past its limit";
    EXPECT_TRUE(limiter.tryStartRun(first).allowed)
        << "a forgotten address starts with a full bucket";
}

TEST(ConnectionLimiter, CapsConnectionsInTotalAndPerSourceAndFreesSlotsOnRelease) {
    using Admission = ConnectionLimiter::Admission;
    // Three connections in total, two for each source.
    ConnectionLimiter limiter(3, 2);
    EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted);
    EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted);
    // One slot is still free in total, so the refusal must name the source's own limit.
    EXPECT_EQ(limiter.tryAcquire(first), Admission::TooManyFromSource);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::Admitted);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::TooManyInTotal);
    EXPECT_EQ(limiter.openConnections(), 3u);
    limiter.release(first);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::Admitted);
    // The first source is down to one connection, below its own limit, so now the total is the
    // reason.
    EXPECT_EQ(limiter.tryAcquire(first), Admission::TooManyInTotal);
    limiter.release(second);
    limiter.release(second);
    EXPECT_EQ(limiter.openConnections(), 1u);
    EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted);
    // Two slots were freed for the second source and none for the first, whose remaining
    // connection still counts: with the one just admitted it holds two and is refused, though the
    // total has room.
    EXPECT_EQ(limiter.tryAcquire(first), Admission::TooManyFromSource);
}

TEST(ConnectionLimiter, NearTheTotalLimitASourceHoldingItsShareIsRefusedAndNewSourcesGetIn) {
    using Admission = ConnectionLimiter::Admission;
    // Eight slots: from six on, each source may hold no more than its share of those six.
    ConnectionLimiter limiter(8, 8);
    const auto third = asio::ip::make_address("127.0.0.3");
    for (int i = 0; i < 4; ++i) {
        // Below six open connections no share applies, so one source may take four.
        EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted) << i;
    }
    EXPECT_EQ(limiter.tryAcquire(second), Admission::Admitted);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::Admitted);
    // Six open by two sources: a share is three. The first holds four, the second two.
    EXPECT_EQ(limiter.tryAcquire(first), Admission::HoldsShareWhileBusy);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::Admitted) << "below its share of three";
    // Seven are open and one slot is free, but the second source now holds three, its full share.
    EXPECT_EQ(limiter.tryAcquire(second), Admission::HoldsShareWhileBusy);
    EXPECT_EQ(limiter.tryAcquire(third), Admission::Admitted) << "a new source is kept room for";
    EXPECT_EQ(limiter.tryAcquire(asio::ip::make_address("127.0.0.4")), Admission::FullForANewcomer)
        << "full, and the source holds nothing";
    EXPECT_EQ(limiter.tryAcquire(third), Admission::TooManyInTotal) << "full, and it holds one";
    // Below three quarters again, the share no longer applies.
    limiter.release(first);
    limiter.release(third);
    limiter.release(second);
    // The releases leave five open, three of them held by the first source. That would be its
    // share at six, yet it is admitted, since the share is not applied at five.
    EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted);
}

// The share counts the sources holding slots at the moment: each holding one counts, and one that
// has given all of its slots back does not.
TEST(ConnectionLimiter, TheShareWhileBusyCountsTheSourcesHoldingSlotsNow) {
    using Admission = ConnectionLimiter::Admission;
    // Eight slots: from six on, each source may hold no more than its share of those six.
    ConnectionLimiter limiter(8, 8);
    const auto source = [](std::uint32_t i) { return asio::ip::address_v4(0x0A000000u + i); };
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(limiter.tryAcquire(source(i)), Admission::Admitted) << i;
    }
    EXPECT_EQ(limiter.tryAcquire(source(0)), Admission::HoldsShareWhileBusy)
        << "six sources share six slots, one each";
    EXPECT_EQ(limiter.tryAcquire(source(6)), Admission::Admitted);
    EXPECT_EQ(limiter.tryAcquire(source(7)), Admission::Admitted)
        << "seven sources holding one each: a new one is still below its share";
    for (std::uint32_t i = 2; i < 8; ++i) {
        limiter.release(source(i));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(limiter.tryAcquire(source(1)), Admission::Admitted) << i;
    }
    EXPECT_EQ(limiter.tryAcquire(source(0)), Admission::Admitted);
    // Six open by two sources: a share is three. The first holds two, the second four.
    EXPECT_EQ(limiter.tryAcquire(source(0)), Admission::Admitted)
        << "sources that gave their slots back still counted";
    EXPECT_EQ(limiter.tryAcquire(source(1)), Admission::HoldsShareWhileBusy);
}

TEST(ConnectionLimiter, ABalancersConnectionHoldsASlotOfTheTotalUntilItsHeaderIsRead) {
    using Admission = ConnectionLimiter::Admission;
    ConnectionLimiter limiter(2, 2);
    EXPECT_TRUE(limiter.tryAcquireAwaitingHeader());
    EXPECT_EQ(limiter.openConnections(), 1u);
    EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted);
    EXPECT_FALSE(limiter.tryAcquireAwaitingHeader()) << "every slot is taken";
    EXPECT_EQ(limiter.openConnections(), 2u);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::FullForANewcomer);
    limiter.releaseAwaitingHeader();
    EXPECT_EQ(limiter.openConnections(), 1u);
    EXPECT_EQ(limiter.tryAcquire(second), Admission::Admitted);

    // Eight slots, busy from six: three waiting for their headers and three of one source make
    // six, and that source, the only one, may hold all six of the share.
    ConnectionLimiter busy(8, 8);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(busy.tryAcquireAwaitingHeader()) << i;
        EXPECT_EQ(busy.tryAcquire(first), Admission::Admitted) << i;
    }
    EXPECT_EQ(busy.tryAcquire(first), Admission::Admitted)
        << "the connections waiting for a header counted as a source";
}

TEST(RateLimiter, TracksEverySourceWhoseBucketIsStillRefilling) {
    FakeClock clock;
    // One run a minute: no bucket refills while the test runs, so a sweep may forget none.
    RateLimiter limiter(clock, 1, 1);
    constexpr std::uint32_t Sources = 3000;
    for (std::uint32_t i = 0; i < Sources; ++i) {
        limiter.tryStartRun(asio::ip::address_v4(0x0A000000u + i));
    }
    EXPECT_EQ(limiter.trackedSources(), Sources);
}

// Networks next to each other, of either family, land in many shards: the locks they take are
// mostly not each other's.
TEST(SourceShards, SpreadsNeighbouringNetworksOfEitherFamilyOverTheShards) {
    SourceShards<int> shards;
    std::set<const void*> v4;
    std::set<const void*> v6Networks;
    // Whole addresses, as a source prefix of 128 bits counts them.
    std::set<const void*> v6Hosts;
    for (std::uint16_t i = 0; i < 1024; ++i) {
        v4.insert(&shards.of(asio::ip::address_v4(0x0A000000u + i)));
        asio::ip::address_v6::bytes_type network{0x20, 0x01, 0x0d, 0xb8};
        network[4] = static_cast<std::uint8_t>(i >> 8);
        network[5] = static_cast<std::uint8_t>(i);
        v6Networks.insert(&shards.of(asio::ip::address_v6(network)));
        asio::ip::address_v6::bytes_type host{0x20, 0x01, 0x0d, 0xb8};
        host[14] = static_cast<std::uint8_t>(i >> 8);
        host[15] = static_cast<std::uint8_t>(i);
        v6Hosts.insert(&shards.of(asio::ip::address_v6(host)));
    }
    EXPECT_GT(v4.size(), SourceShards<int>::Count / 2);
    EXPECT_GT(v6Networks.size(), SourceShards<int>::Count / 2);
    EXPECT_GT(v6Hosts.size(), SourceShards<int>::Count / 2);
}

// Workers admit connections of the same sources at once: no cap may be overrun in between, and
// every slot given back must be free again.
TEST(ConnectionLimiter, HoldsBothCapsWhileManyThreadsAcquireAndReleaseAtOnce) {
    using Admission = ConnectionLimiter::Admission;
    // The sources could hold twelve between them: the total binds too.
    constexpr std::size_t Total = 8;
    constexpr std::size_t PerSource = 3;
    constexpr int Threads = 4;
    constexpr int Rounds = 20000;
    ConnectionLimiter limiter(Total, PerSource);
    const std::vector<asio::ip::address> sources{first, second, asio::ip::make_address("127.0.0.3"),
                                                 asio::ip::make_address("2001:db8::3")};
    std::vector<std::atomic<std::size_t>> held(sources.size());
    std::atomic<std::size_t> open{0};
    std::atomic<std::size_t> mostOpen{0};
    std::atomic<std::size_t> mostFromOneSource{0};
    const auto raise = [](std::atomic<std::size_t>& most, std::size_t now) {
        for (auto seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < Threads; ++t) {
            workers.emplace_back([&, t] {
                std::vector<std::size_t> mine;
                for (int i = 0; i < Rounds; ++i) {
                    const auto which = static_cast<std::size_t>(i + t) % sources.size();
                    if (limiter.tryAcquire(sources[which]) == Admission::Admitted) {
                        raise(mostOpen, ++open);
                        raise(mostFromOneSource, ++held[which]);
                        mine.push_back(which);
                    }
                    if (mine.size() > 4 || (i % 3 == 0 && !mine.empty())) {
                        --held[mine.back()];
                        --open;
                        limiter.release(sources[mine.back()]);
                        mine.pop_back();
                    }
                }
                for (const auto which : mine) {
                    --held[which];
                    --open;
                    limiter.release(sources[which]);
                }
            });
        }
    }
    EXPECT_LE(mostOpen.load(), Total);
    EXPECT_LE(mostFromOneSource.load(), PerSource);
    EXPECT_EQ(limiter.openConnections(), 0u);
    for (std::size_t i = 0; i < PerSource; ++i) {
        EXPECT_EQ(limiter.tryAcquire(first), Admission::Admitted) << i;
    }
}

// Runs of one source start on every worker at once; together they get its burst, no more.
TEST(RateLimiter, GivesASourceItsBurstOnceWhenManyThreadsAskAtOnce) {
    FakeClock clock;
    constexpr unsigned Burst = 1000;
    constexpr int Threads = 4;
    RateLimiter limiter(clock, Burst, 1);
    std::atomic<unsigned> allowed{0};
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < Threads; ++t) {
            workers.emplace_back([&, t] {
                for (unsigned i = 0; i < Burst; ++i) {
                    allowed += limiter.tryStartRun(first).allowed ? 1 : 0;
                    // Other sources alongside, so the sweeps run meanwhile.
                    limiter.tryStartRun(asio::ip::address_v4(0x0A000000u + t * Burst + i));
                }
            });
        }
    }
    EXPECT_EQ(allowed.load(), Burst);
}

// Each report names only the refusals since the one before; past MaxSources sources, the rest are
// counted together, so a flood from many addresses still makes a bounded report.
TEST(RefusalTally, ReportsEachSourceOnceAndOnlyWhatCameSinceTheLastReport) {
    RefusalTally tally;
    // A length of 32 keeps the whole IPv4 address, so each index is a source of its own.
    const auto source = [](std::uint32_t i) {
        return sourcePrefixOf(asio::ip::address_v4(0x0A000000u + i), 32, 64);
    };
    tally.count(source(0), CloseReason::RefusedRateLimit);
    tally.count(source(0), CloseReason::RefusedRateLimit);
    tally.count(source(1), CloseReason::RefusedTotalLimit);
    // Taking the lines also empties the tally. The expected order is that in which the sources
    // were first counted.
    EXPECT_EQ(tally.takeLines(),
              (std::vector<std::string>{
                  "refused 2 connections from 10.0.0.0: too many test runs from this address",
                  "refused 1 connection from 10.0.0.1: too many connections"}));
    EXPECT_TRUE(tally.takeLines().empty()) << "a report repeated the one before";

    // Two sources more than the table holds, one refusal each: MaxSources lines of their own and
    // one joint line that counts two.
    for (std::uint32_t i = 0; i < RefusalTally::MaxSources + 2; ++i) {
        tally.count(source(i), CloseReason::RefusedTotalLimit);
    }
    auto lines = tally.takeLines();
    // Stops the test on a mismatch, as back() on an empty vector is undefined.
    ASSERT_EQ(lines.size(), RefusalTally::MaxSources + 1);
    EXPECT_EQ(lines.back(), "refused 2 connections from further sources: too many connections");
    tally.count(source(0), CloseReason::RefusedTotalLimit);
    lines = tally.takeLines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "refused 1 connection from 10.0.0.0: too many connections"}))
        << "the sources of the report before still fill the table";
}

// Both lengths are given in each row, though only the one for the address's family may affect the
// text.
struct PrefixCase {
    const char* address;
    unsigned v4Length;
    unsigned v6Length;
    const char* text;
};

// Several lengths cut inside a byte or group: 255 under /30 loses its low two bits and becomes
// 252, and 2ff under /60 becomes 2f0. At full length, 32 or 128, the text is the bare address
// without a slash.
TEST(SourcePrefix, CutsEachFamilyToItsOwnLengthAndNamesTheNetwork) {
    const PrefixCase cases[] = {
        {"192.0.2.7", 32, 64, "192.0.2.7"},
        {"192.0.2.7", 24, 64, "192.0.2.0/24"},
        {"192.0.2.255", 30, 64, "192.0.2.252/30"},
        {"192.0.2.7", 1, 64, "128.0.0.0/1"},
        {"2001:db8:1:2:3:4:5:6", 32, 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:4:5:6", 32, 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2:3:4:5:6", 32, 56, "2001:db8:1::/56"},
        {"2001:db8:1:2ff:3:4:5:6", 32, 60, "2001:db8:1:2f0::/60"},
        {"2001:db8::1", 32, 128, "2001:db8::1"},
        {"::1", 32, 64, "::/64"},
        {"2f01:db8::1", 32, 4, "2000::/4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto prefix =
            sourcePrefixOf(asio::ip::make_address(c.address), c.v4Length, c.v6Length);
        EXPECT_EQ(describe(prefix), c.text);
    }
    // Two addresses of one /64 are one source; of two /64s, two.
    const auto of = [](const char* address) {
        return sourcePrefixOf(asio::ip::make_address(address), 32, 64);
    };
    EXPECT_EQ(of("2001:db8::1"), of("2001:db8::ffff:1"));
    // The fourth group, 0 against 1, lies within the first 64 bits, so these are different
    // networks.
    EXPECT_NE(of("2001:db8::1"), of("2001:db8:0:1::1"));
}

} // namespace
