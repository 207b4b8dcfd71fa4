#pragma once

#include "NatCheck.h"

#include <chrono>
#include <optional>
#include <vector>

// The idle times the lifetime search waits, `step` times 1, 2, ... 8, then in steps that double
// every four rungs (10, 12, 14, 16, 20, 24 ...), up to `bound`, which is always the last: fine
// where lifetimes are short, and few mappings for a long search.
std::vector<std::chrono::milliseconds> idleLadder(std::chrono::milliseconds step,
                                                  std::chrono::milliseconds bound);

// What one trial saw after its idle time.
enum class TrialVerdict {
    Alive,
    Gone,
    // The server did not answer the trial's own control, or gave another outside address:
    // it says nothing about the mapping.
    Unknown,
};

struct TrialResult {
    std::chrono::milliseconds idle;
    TrialVerdict verdict;
};

// The range the trials show: alive up to the longest wait below the first one it was gone
// after; none if every trial was Unknown.
std::optional<NatLifetimeRange> lifetimeRange(std::vector<TrialResult> trials);
