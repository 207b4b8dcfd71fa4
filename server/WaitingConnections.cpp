#include "WaitingConnections.h"

#include "Connection.h"

void WaitingConnections::add(Place& place) {
    const std::lock_guard lock(mutex);
    place.older = newest;
    (newest ? newest->newer : oldest) = &place;
    newest = &place;
    place.queued.store(true, std::memory_order_relaxed);
}

void WaitingConnections::remove(Place& place) {
    // Most calls find the place left already. Taken out on another thread, what that thread
    // did with it comes before this load (release, acquire), so the connection may then go.
    if (!place.queued.load(std::memory_order_acquire)) {
        return;
    }
    const std::lock_guard lock(mutex);
    if (place.queued.load(std::memory_order_relaxed)) {
        unlink(place);
    }
}

std::shared_ptr<Connection> WaitingConnections::takeOldest() {
    const std::lock_guard lock(mutex);
    while (oldest) {
        // The connection's destructor takes its place out under this lock, so the connection is
        // still there; its pointer is null when that destructor runs right now.
        auto connection = oldest->connection.weak_from_this().lock();
        unlink(*oldest);
        if (connection) {
            return connection;
        }
    }
    return nullptr;
}

void WaitingConnections::unlink(Place& place) {
    (place.older ? place.older->newer : oldest) = place.newer;
    (place.newer ? place.newer->older : newest) = place.older;
    place.older = place.newer = nullptr;
    place.queued.store(false, std::memory_order_release);
}
