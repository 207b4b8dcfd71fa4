/*
 * Counts open connections under one mutex, in a total and in a per-source table, and judges each
 * new one by both. A slot taken while a header is awaited raises the total alone, so it uses up
 * room without changing any source's share. Each successful acquire needs exactly one matching
 * release.
 */
#include "ConnectionLimiter.h"

#include <algorithm>

// The busy mark rounds up: 10 slots give 10 - 2 = 8.
ConnectionLimiter::ConnectionLimiter(std::size_t maxInTotal, std::size_t maxPerSource)
    : maxInTotal(maxInTotal)
    , maxPerSource(maxPerSource)
    , busyFrom(maxInTotal - maxInTotal / 4) {}

ConnectionLimiter::Admission ConnectionLimiter::tryAcquire(const asio::ip::address& source) {
    const std::lock_guard lock(mutex);
    const auto entry = perSource.find(source);
    // Looks up without inserting, since an entry for a refused source would count in
    // perSource.size() and shrink the share.
    const Admission verdict = admission(entry == perSource.end() ? 0 : entry->second);
    if (verdict == Admission::Admitted) {
        ++perSource[source];
        ++total;
    }
    return verdict;
}

ConnectionLimiter::Admission ConnectionLimiter::admission(std::size_t heldBySource) const {
    if (total >= maxInTotal) {
        return heldBySource == 0 ? Admission::FullForANewcomer : Admission::TooManyInTotal;
    }
    if (heldBySource >= maxPerSource) {
        return Admission::TooManyFromSource;
    }
    // A source holding nothing is always below its share, so new sources get the slots left.
    const std::size_t share =
        std::max<std::size_t>(1, busyFrom / std::max<std::size_t>(1, perSource.size()));
    // With 100 slots and 5 sources, busyFrom is 75 and the share 15, so a source holding 15 is
    // refused once 75 are open.
    if (total >= busyFrom && heldBySource >= share) {
        return Admission::HoldsShareWhileBusy;
    }
    return Admission::Admitted;
}

void ConnectionLimiter::release(const asio::ip::address& source) {
    const std::lock_guard lock(mutex);
    const auto entry = perSource.find(source);
    if (entry == perSource.end()) {
        return;
    }
    --total;
    // Sources without open connections are forgotten, so the table holds open ones only.
    if (--entry->second == 0) {
        perSource.erase(entry);
    }
}

bool ConnectionLimiter::tryAcquireAwaitingHeader() {
    const std::lock_guard lock(mutex);
    if (total >= maxInTotal) {
        return false;
    }
    ++total;
    return true;
}

void ConnectionLimiter::releaseAwaitingHeader() {
    const std::lock_guard lock(mutex);
    --total;
}

std::size_t ConnectionLimiter::openConnections() const {
    const std::lock_guard lock(mutex);
    return total;
}
