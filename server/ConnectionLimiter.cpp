/*
 * Counts open connections in total and per source under one mutex, so no other thread can come
 * between a check and the increment it allows. A refusal changes neither count.
 */
#include "ConnectionLimiter.h"

ConnectionLimiter::ConnectionLimiter(std::size_t maxInTotal, std::size_t maxPerSource)
    : maxInTotal(maxInTotal)
    , maxPerSource(maxPerSource) {}

ConnectionLimiter::Admission ConnectionLimiter::tryAcquire(const asio::ip::address& source) {
    const std::lock_guard lock(mutex);
    // The total is checked first, so a full server answers TooManyInTotal even to a source at its
    // own cap.
    if (total >= maxInTotal) {
        return Admission::TooManyInTotal;
    }
    auto& fromSource = perSource[source];
    if (fromSource >= maxPerSource) {
        return Admission::TooManyFromSource;
    }
    ++fromSource;
    ++total;
    return Admission::Admitted;
}

void ConnectionLimiter::release(const asio::ip::address& source) {
    const std::lock_guard lock(mutex);
    const auto entry = perSource.find(source);
    // An address without an entry holds no slot, so the total is left alone.
    if (entry == perSource.end()) {
        return;
    }
    --total;
    // Addresses without open connections are forgotten, so the table holds open ones only.
    if (--entry->second == 0) {
        perSource.erase(entry);
    }
}

std::size_t ConnectionLimiter::openConnections() const {
    const std::lock_guard lock(mutex);
    return total;
}
