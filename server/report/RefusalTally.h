#pragma once

#include "CloseReason.h"
#include "SourcePrefix.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Counts refused connections per source and reason between two reports, so a flood of refusals
// (which cost the sender nothing) makes one log line per source and reason, not one per
// connection. Holds at most MaxSources entries; refusals beyond them are counted together. Safe
// from any thread.
class RefusalTally {
public:
    static constexpr std::size_t MaxSources = 1000;

    void count(const SourcePrefix& source, CloseReason reason);

    // One line per source and reason counted since the last call, and clears the counts.
    std::vector<std::string> takeLines();

private:
    std::mutex mutex;
    std::map<std::pair<SourcePrefix, CloseReason>, std::size_t> counts;
    std::map<CloseReason, std::size_t> beyondMaxSources;
};
