#pragma once

#include <chrono>

// Where the limits read the time; tests drive their own.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};
