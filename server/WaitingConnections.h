#pragma once

#include <atomic>
#include <memory>
#include <mutex>

class Connection;

// The admitted connections waiting for their first whole request, oldest first: when the server
// is full, the one that has waited longest makes room for a newcomer. Real clients write their
// requests within a round trip of connecting, so a connection still silent is the one to give
// up. Safe from any thread.
class WaitingConnections {
public:
    // A connection's place in the queue, held by the connection itself, so that waiting costs
    // it neither an allocation nor a lookup.
    class Place {
    public:
        explicit Place(Connection& connection)
            : connection(connection) {}
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        friend class WaitingConnections;
        Connection& connection;
        Place* older = nullptr;
        Place* newer = nullptr;
        // Changed under the queue's lock. A place joins once, so one seen out stays out.
        std::atomic<bool> queued = false;
    };

    // Once per place.
    void add(Place& place);
    // Nothing when it is no longer here (taken, or never added).
    void remove(Place& place);

    // The oldest still here, taken out; null when there is none.
    std::shared_ptr<Connection> takeOldest();

private:
    void unlink(Place& place);

    std::mutex mutex;
    Place* oldest = nullptr;
    Place* newest = nullptr;
};
