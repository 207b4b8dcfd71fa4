#include "TestDuration.h"

#include <algorithm>
#include <vector>

RunPacer::Clock::duration longestDuration(RunPacer pacer, std::size_t runs,
                                          std::chrono::milliseconds timeout, std::size_t atOnce,
                                          RunPacer::Clock::time_point now) {
    // When each of the last `atOnce` runs ends; runs start in order and last alike, so the
    // oldest place is the first free.
    std::vector<RunPacer::Clock::time_point> ends(atOnce, now);
    auto start = now;
    auto last = now;
    for (std::size_t run = 0; run < runs; ++run) {
        auto& place = ends[run % ends.size()];
        start = std::max(start, place);
        start += pacer.waitBeforeRun(start);
        pacer.runStarted(start);
        place = start + timeout;
        last = place;
    }
    return last - now;
}
