/*
 * Caps open connections in total and per source, and once about three quarters of the slots are
 * taken, holds each source to a share of them. One atomic value carries both the connection count
 * and the source count, so the two change in a single step, while a sharded table under locks
 * keeps what each source holds. A slot from tryAcquire goes back through release with the same
 * source, one from tryAcquireAwaitingHeader through releaseAwaitingHeader.
 */
#include "ConnectionLimiter.h"

#include <algorithm>
#include <limits>

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

} // namespace

// The quarter is rounded down, so a total of 10 is busy from 8, and a total of 3 only when full.
ConnectionLimiter::ConnectionLimiter(std::size_t maxInTotal, std::size_t maxPerSource)
    // Each half of the counts holds up to this many.
    : maxInTotal(std::min<std::size_t>(maxInTotal, std::numeric_limits<std::uint32_t>::max()))
    , maxPerSource(maxPerSource)
    , busyFrom(this->maxInTotal - this->maxInTotal / 4) {}

ConnectionLimiter::Admission ConnectionLimiter::tryAcquire(const asio::ip::address& source) {
    auto& shard = perSource.of(source);
    const std::lock_guard lock(shard.mutex);
    const auto entry = shard.table.find(source);
    const std::size_t held = entry == shard.table.end() ? 0 : entry->second;
    // The source's own count cannot change meanwhile (its shard is locked); the others' can.
    Counts now = counts.load(Relaxed);
    for (;;) {
        const Admission verdict = admission(held, now);
        if (verdict != Admission::Admitted) {
            return verdict;
        }
        const Counts taken = now + OneConnection + (held == 0 ? OneSource : 0);
        // A failed exchange loads the current counts into `now`, so the next round judges the
        // limits afresh.
        if (counts.compare_exchange_weak(now, taken, Relaxed)) {
            break;
        }
    }
    if (entry == shard.table.end()) {
        shard.table.emplace(source, 1);
    } else {
        ++entry->second;
    }
    return Admission::Admitted;
}

ConnectionLimiter::Admission ConnectionLimiter::admission(std::size_t heldBySource,
                                                          Counts counts) const {
    const std::size_t total = connectionsIn(counts);
    if (total >= maxInTotal) {
        return heldBySource == 0 ? Admission::FullForANewcomer : Admission::TooManyInTotal;
    }
    if (heldBySource >= maxPerSource) {
        return Admission::TooManyFromSource;
    }
    // A source holding nothing is always below its share, so new sources get the slots left.
    const std::size_t share =
        std::max<std::size_t>(1, busyFrom / std::max<std::size_t>(1, sourcesIn(counts)));
    // With a total of 100 and 10 sources, busy starts at 75 and the share is 7: a source holding 6
    // still gets one more, one holding 7 does not.
    if (total >= busyFrom && heldBySource >= share) {
        return Admission::HoldsShareWhileBusy;
    }
    return Admission::Admitted;
}

void ConnectionLimiter::release(const asio::ip::address& source) {
    auto& shard = perSource.of(source);
    const std::lock_guard lock(shard.mutex);
    const auto entry = shard.table.find(source);
    // An unknown source leaves the counts alone, so they cannot drop below zero here.
    if (entry == shard.table.end()) {
        return;
    }
    // Sources without open connections are forgotten, so the table holds open ones only.
    const bool lastOfSource = --entry->second == 0;
    if (lastOfSource) {
        shard.table.erase(entry);
    }
    counts.fetch_sub(OneConnection + (lastOfSource ? OneSource : 0), Relaxed);
}

// Counts towards the total but adds no source, so the shares stay as they are.
bool ConnectionLimiter::tryAcquireAwaitingHeader() {
    Counts now = counts.load(Relaxed);
    do {
        if (connectionsIn(now) >= maxInTotal) {
            return false;
        }
    } while (!counts.compare_exchange_weak(now, now + OneConnection, Relaxed));
    return true;
}

void ConnectionLimiter::releaseAwaitingHeader() {
    counts.fetch_sub(OneConnection, Relaxed);
}

std::size_t ConnectionLimiter::openConnections() const {
    return connectionsIn(counts.load(Relaxed));
}
