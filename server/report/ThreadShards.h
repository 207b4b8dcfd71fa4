#pragma once

#include <array>
#include <cstddef>

// The index of the calling thread among those that have asked, from 0 in the order they first
// asked; stays the thread's own for its life.
std::size_t threadIndex();

// Counts that many threads bump, one copy per thread (the threads past Count share one), each on
// cache lines of its own: two workers bumping at once then do not pass a line between their
// cores. A reader sums the copies. `Counts` holds atomics, as a copy may still be shared and is
// read while it moves.
template <typename Counts> class ThreadShards {
public:
    // As many as the server has workers by default.
    static constexpr std::size_t Count = 16;

    Counts& mine() { return shards[threadIndex() % Count].counts; }

    template <typename Visit> void forEach(Visit&& visit) const {
        for (const auto& shard : shards) {
            visit(shard.counts);
        }
    }

private:
    struct alignas(64) Shard {
        Counts counts;
    };
    std::array<Shard, Count> shards{};
};
