#pragma once

#include <chrono>

// Keeps a test's runs within the test server's budget of runs per source: a token bucket like
// the server's own, sized by the server's defaults (a burst of 10, then 30 runs a minute). A
// server that allows less says so in a refusal with the seconds to wait; from then on the runs
// are spaced at least that far apart, and the burst is spent.
class RunPacer {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double DefaultBurst = 10;
    static constexpr std::chrono::milliseconds DefaultInterval{2000}; // 30 runs a minute
    // The server counts from the accept, a connection's latency after our start, which varies:
    // a run that waited for its token waits this much longer, so that it cannot arrive a moment
    // before the token is there. It does not add up: the next token is due when it was.
    static constexpr std::chrono::milliseconds ArrivalMargin{100};

    explicit RunPacer(Clock::time_point now);

    // How long to wait, from `now`, before the next run may start: none, or until its token is
    // there and ArrivalMargin more.
    Clock::duration waitBeforeRun(Clock::time_point now) const;
    // A run starts at `now`: it spends a token.
    void runStarted(Clock::time_point now);
    // The server refused a run at `now` and asked for `retryAfter`: the next run may start that
    // long after now, and no run sooner than that after the one before it.
    void refused(std::chrono::seconds retryAfter, Clock::time_point now);

private:
    double tokensAt(Clock::time_point now) const;

    double tokens_;
    double burst_;
    Clock::duration interval_;
    Clock::time_point updated_;
};
