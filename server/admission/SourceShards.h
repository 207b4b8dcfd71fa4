#pragma once

#include "SourceHash.h"

#include <asio/ip/address.hpp>

#include <array>
#include <cstddef>
#include <mutex>
#include <unordered_map>

// State kept per source, split over shards by the source's hash, each shard under a lock of its
// own: workers serving different sources then seldom wait for one another or pass a lock's cache
// line between their cores, as they would with one table under one lock.
template <typename Value> class SourceShards {
public:
    static constexpr std::size_t Count = 64;

    using Table = std::unordered_map<asio::ip::address, Value, SourceHash>;

    // A cache line of its own, so a lock taken on one core leaves the other shards alone.
    struct alignas(64) Shard {
        // Also taken to read the table.
        mutable std::mutex mutex;
        Table table;
    };

    Shard& of(const asio::ip::address& source) { return shards[hash(source) % Count]; }

    std::array<Shard, Count>& all() { return shards; }
    const std::array<Shard, Count>& all() const { return shards; }

private:
    SourceHash hash;
    std::array<Shard, Count> shards;
};
