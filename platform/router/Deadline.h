#pragma once

#include <chrono>
#include <stop_token>

// When a router question must be over: at the end of its time, or once the caller gives up on it
// (a new run began). Every wait of a question goes through one, so a router that trickles or
// never ends its answer holds the question no longer than its time.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    Deadline(std::chrono::milliseconds limit, std::stop_token stop);

    // The same, ending `limit` from now if that is earlier.
    Deadline within(std::chrono::milliseconds limit) const;
    bool over() const;
    std::chrono::milliseconds left() const;
    const std::stop_token& stop() const { return stop_; }

    // Waits until the socket `fd` is ready for `events` (poll's); false when the deadline came
    // first.
    bool waitFor(int fd, short events) const;

private:
    Deadline(Clock::time_point end, std::stop_token stop);

    Clock::time_point end_;
    std::stop_token stop_;
};
