#pragma once

#include "Clock.h"

#include <chrono>

// Allows bursts of up to `capacity` events, refilled at one token per `refillInterval`.
class TokenBucket {
public:
    TokenBucket(unsigned capacity, std::chrono::nanoseconds refillInterval, Clock::TimePoint now);

    // Takes one token if there is one.
    bool tryTake(Clock::TimePoint now);

    // True once the bucket has refilled completely, so forgetting it changes nothing.
    bool isFull(Clock::TimePoint now) const;

    // How long until tryTake() would succeed; zero when it would now.
    std::chrono::nanoseconds untilNextToken(Clock::TimePoint now) const;

private:
    double tokensAt(Clock::TimePoint now) const;

    double capacity;
    std::chrono::nanoseconds refillInterval;
    double tokens;
    Clock::TimePoint updated;
};
