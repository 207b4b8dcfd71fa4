#pragma once

#include "SourceShards.h"

#include <asio/ip/address.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Caps the connections open at once, in all and per source. Near the total limit it keeps room
// for new sources: once three quarters of the slots are taken, a source that already holds its
// share of them (those slots divided among the sources holding any) is refused, so a few
// sources holding idle connections cannot lock everyone else out. Safe to call from any thread.
class ConnectionLimiter {
public:
    enum class Admission {
        Admitted,
        TooManyInTotal,
        // Every slot is taken, and the source holds none of them.
        FullForANewcomer,
        TooManyFromSource,
        HoldsShareWhileBusy,
    };

    ConnectionLimiter(std::size_t maxInTotal, std::size_t maxPerSource);

    // On Admitted the caller holds a slot until it calls release() with the same source.
    Admission tryAcquire(const asio::ip::address& source);
    void release(const asio::ip::address& source);
    // For a balancer's connection until its header names the source: a slot of the total, which
    // the balancer does not hold as a source of its own.
    bool tryAcquireAwaitingHeader();
    void releaseAwaitingHeader();

    std::size_t openConnections() const;

private:
    // The open connections (low half) and the sources holding any (high half) in one word, so
    // that an admission weighs both as they stand together and takes its slot in one step.
    using Counts = std::uint64_t;
    static constexpr Counts OneConnection = 1;
    static constexpr Counts OneSource = Counts{1} << 32;
    static std::size_t connectionsIn(Counts counts) { return counts & (OneSource - 1); }
    static std::size_t sourcesIn(Counts counts) { return counts >> 32; }

    Admission admission(std::size_t heldBySource, Counts counts) const;

    std::size_t maxInTotal;
    std::size_t maxPerSource;
    // From this many open connections on, each source is held to its share.
    std::size_t busyFrom;
    // Changed by every worker: a cache line of its own.
    alignas(64) std::atomic<Counts> counts{0};
    // Each source's open connections; sources holding none are not kept.
    SourceShards<std::size_t> perSource;
};
