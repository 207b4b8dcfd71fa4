/*
 * Keeps a fractional token count and the time it was worked out, and computes refills on demand
 * rather than by timer. Only tryTake() stores a new count; the queries leave the bucket unchanged.
 */
#include "TokenBucket.h"

#include <algorithm>

TokenBucket::TokenBucket(unsigned capacity, std::chrono::nanoseconds refillInterval,
                         Clock::TimePoint now)
    : capacity(capacity)
    , refillInterval(refillInterval)
    , tokens(capacity)
    , updated(now) {}

bool TokenBucket::tryTake(Clock::TimePoint now) {
    // Must come before `updated` moves, as the elapsed time is measured from it.
    tokens = tokensAt(now);
    updated = std::max(updated, now);
    if (tokens < 1.0) {
        return false;
    }
    tokens -= 1.0;
    return true;
}

bool TokenBucket::isFull(Clock::TimePoint now) const {
    return tokensAt(now) >= capacity;
}

std::chrono::nanoseconds TokenBucket::untilNextToken(Clock::TimePoint now) const {
    const double missing = std::max(0.0, 1.0 - tokensAt(now));
    return std::chrono::ceil<std::chrono::nanoseconds>(missing * refillInterval);
}

double TokenBucket::tokensAt(Clock::TimePoint now) const {
    // A clock that steps back refills nothing rather than draining the bucket.
    const auto elapsed = std::max(now - updated, Clock::TimePoint::duration::zero());
    // Dividing as double keeps part tokens: 9 s at 6 s each give 1.5.
    const double refilled = std::chrono::duration<double>(elapsed) / refillInterval;
    return std::min(capacity, tokens + refilled);
}
