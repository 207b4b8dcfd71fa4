#pragma once

#include "Clock.h"

// The monotonic system clock, immune to wall-clock changes.
class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};
