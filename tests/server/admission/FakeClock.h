#pragma once

#include "Clock.h"

// A clock that moves only when a test advances it.
class FakeClock final : public Clock {
public:
    TimePoint now() const override { return current; }
    void advance(std::chrono::nanoseconds step) { current += step; }

private:
    TimePoint current{std::chrono::hours(1)};
};
