/*
 * Tracks connections through weak references, next to the bound a stop sets. Both sit under one
 * mutex, so a connection added around a stop either is found by boundRepeatsBy() or gets the bound
 * from add().
 */
#include "LiveConnections.h"

std::optional<std::chrono::steady_clock::time_point>
LiveConnections::add(const std::shared_ptr<Connection>& connection) {
    const std::lock_guard lock(mutex);
    connections.emplace(connection.get(), connection);
    return repeatsEndBy;
}

void LiveConnections::remove(const Connection* connection) {
    const std::lock_guard lock(mutex);
    // Found by raw pointer, as a destructor's weak reference no longer locks.
    connections.erase(connection);
}

std::vector<std::shared_ptr<Connection>>
LiveConnections::boundRepeatsBy(std::chrono::steady_clock::time_point last) {
    std::vector<std::shared_ptr<Connection>> alive;
    const std::lock_guard lock(mutex);
    repeatsEndBy = last;
    for (const auto& [key, connection] : connections) {
        // Null for one whose destructor runs right now: it sends nothing more.
        if (auto held = connection.lock()) {
            alive.push_back(std::move(held));
        }
    }
    return alive;
}
