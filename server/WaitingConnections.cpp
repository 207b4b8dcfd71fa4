/*
 * Keeps a list in order of arrival and a map from a connection's address to its place there, so
 * removal from the middle needs no search. One mutex guards both, and they change together.
 */
#include "WaitingConnections.h"

void WaitingConnections::add(const std::shared_ptr<Connection>& connection) {
    const std::lock_guard lock(mutex);
    // List iterators stay valid while other entries come and go, which lets the map hold them.
    positions.emplace(connection.get(),
                      oldestFirst.insert(oldestFirst.end(), {connection.get(), connection}));
}

void WaitingConnections::remove(const Connection* connection) {
    const std::lock_guard lock(mutex);
    const auto entry = positions.find(connection);
    if (entry != positions.end()) {
        oldestFirst.erase(entry->second);
        positions.erase(entry);
    }
}

std::shared_ptr<Connection> WaitingConnections::takeOldest() {
    const std::lock_guard lock(mutex);
    while (!oldestFirst.empty()) {
        auto oldest = oldestFirst.front().connection.lock();
        // Reads the key from the front entry, so it must come before pop_front().
        positions.erase(oldestFirst.front().key);
        oldestFirst.pop_front();
        // Null for one whose destructor runs right now: it is leaving by itself.
        if (oldest) {
            return oldest;
        }
    }
    return nullptr;
}
