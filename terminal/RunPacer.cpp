/*
 * Computes the token count from the time elapsed since the last change instead of ticking, so
 * callers pass in the clock reading. A run should ask waitBeforeRun() first and report
 * runStarted() when it starts.
 */
#include "RunPacer.h"

#include <algorithm>

RunPacer::RunPacer(Clock::time_point now)
    : tokens_(DefaultBurst)
    , burst_(DefaultBurst)
    , interval_(DefaultInterval)
    , updated_(now) {}

double RunPacer::tokensAt(Clock::time_point now) const {
    const std::chrono::duration<double> elapsed = now - updated_;
    const std::chrono::duration<double> interval = interval_;
    return std::min(burst_, tokens_ + elapsed / interval);
}

RunPacer::Clock::duration RunPacer::waitBeforeRun(Clock::time_point now) const {
    const double missing = 1.0 - tokensAt(now);
    if (missing <= 0) {
        return Clock::duration::zero();
    }
    // Rounded up so the wait never ends a tick early: half a token missing at 2 s an interval
    // gives 1 s, plus the margin.
    return std::chrono::ceil<Clock::duration>(missing * std::chrono::duration<double>(interval_)) +
           ArrivalMargin;
}

void RunPacer::runStarted(Clock::time_point now) {
    tokens_ = std::max(0.0, tokensAt(now) - 1.0);
    updated_ = now;
}

void RunPacer::refused(std::chrono::seconds retryAfter, Clock::time_point now) {
    const Clock::duration wait = retryAfter + ArrivalMargin;
    burst_ = 1;
    // Told 5 s, the interval grows to 5.1 s and the bucket is empty; told 1 s, it stays 2 s and
    // the bucket holds 0.45, which fills in 1.1 s.
    interval_ = std::max(interval_, wait);
    // The next token comes when the server said, and each later one an interval after it.
    tokens_ = 1.0 - std::chrono::duration<double>(wait) / std::chrono::duration<double>(interval_);
    updated_ = now;
}
