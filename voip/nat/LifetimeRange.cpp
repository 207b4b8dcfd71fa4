/*
 * Picks the idle times a lifetime search waits, and turns the verdicts of its trials into one
 * range with a keep-alive interval.
 */
#include "LifetimeRange.h"

#include <algorithm>

// Needs a positive step, since the loop ends only when step times rung reaches bound.
std::vector<std::chrono::milliseconds> idleLadder(std::chrono::milliseconds step,
                                                  std::chrono::milliseconds bound) {
    std::vector<std::chrono::milliseconds> ladder;
    long rung = 1;
    long stride = 1;
    for (; step * rung < bound; rung += stride) {
        ladder.push_back(step * rung);
        // After 8, and after each four rungs from there: 10, 12, 14, 16, then 20 ...
        if (rung >= 8 && rung % (4 * stride) == 0) {
            stride *= 2;
        }
    }
    ladder.push_back(bound);
    return ladder;
}

std::optional<NatLifetimeRange> lifetimeRange(std::vector<TrialResult> trials) {
    std::erase_if(trials, [](const TrialResult& t) { return t.verdict == TrialVerdict::Unknown; });
    if (trials.empty()) {
        return std::nullopt;
    }
    // The walk below stops at the first Gone, so it needs the shortest idle time first; an Alive
    // after a longer wait is ignored.
    std::sort(trials.begin(), trials.end(),
              [](const TrialResult& a, const TrialResult& b) { return a.idle < b.idle; });
    NatLifetimeRange range;
    for (const TrialResult& trial : trials) {
        if (trial.verdict == TrialVerdict::Gone) {
            range.goneAfter = trial.idle;
            break;
        }
        range.aliveAfter = trial.idle;
    }
    if (range.aliveAfter) {
        // Alive after 15000 ms gives 7 s; alive after 1000 ms gives 0 and so no interval.
        const auto half = std::chrono::floor<std::chrono::seconds>(*range.aliveAfter / 2);
        if (half.count() >= 1) {
            range.keepAlive = half;
        }
    }
    return range;
}
