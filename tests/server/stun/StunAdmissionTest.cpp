/*
 * Tests how many requests StunAdmission lets through per source prefix and in total, moving a
 * FakeClock forward by hand so that each refill is an exact number.
 */
#include "StunAdmission.h"
#include "../admission/FakeClock.h"

#include <gtest/gtest.h>

namespace {

using asio::ip::make_address;

StunOptions limits(unsigned burst, unsigned perMinute, unsigned totalPerSecond) {
    StunOptions options;
    options.burst = burst;
    options.perMinute = perMinute;
    options.totalPerSecond = totalPerSecond;
    return options;
}

// Every try spends budget, so a later call for the same source starts from what this one left.
unsigned admitted(StunAdmission& admission, const char* source, unsigned tries) {
    unsigned count = 0;
    for (unsigned i = 0; i < tries; ++i) {
        count += admission.admit(make_address(source)) ? 1 : 0;
    }
    return count;
}

// 60 per minute is one per second, so two seconds give back 2 of the 5.
TEST(StunAdmissionTest, EachSourceGetsItsBurstThenItsRate) {
    FakeClock clock;
    StunAdmission admission(clock, limits(5, 60, 1000), 32, 64);
    EXPECT_EQ(admitted(admission, "198.51.100.7", 8), 5u);
    EXPECT_EQ(admitted(admission, "198.51.100.8", 8), 5u);
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(admitted(admission, "198.51.100.7", 8), 2u);
}

// With prefixes of 24 and 64 bits, the second address of each pair finds 4 - 3 = 1 left.
TEST(StunAdmissionTest, AddressesOfOnePrefixShareOneBudget) {
    FakeClock clock;
    StunAdmission admission(clock, limits(4, 60, 1000), 24, 64);
    EXPECT_EQ(admitted(admission, "198.51.100.7", 3), 3u);
    EXPECT_EQ(admitted(admission, "198.51.100.99", 3), 1u);
    EXPECT_EQ(admitted(admission, "2001:db8:0:1::1", 3), 3u);
    EXPECT_EQ(admitted(admission, "2001:db8:0:1::2", 3), 1u);
}

// The sources' own burst of 100 is never reached; at 10 per second in total, 300 ms give back 3.
TEST(StunAdmissionTest, AllSourcesTogetherStayWithinTheTotal) {
    FakeClock clock;
    StunAdmission admission(clock, limits(100, 6000, 10), 32, 64);
    EXPECT_EQ(admitted(admission, "198.51.100.7", 6) + admitted(admission, "198.51.100.8", 6), 10u);
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(admitted(admission, "198.51.100.9", 6), 3u);
}

} // namespace
