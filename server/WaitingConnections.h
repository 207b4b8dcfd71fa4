#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

class Connection;

// The admitted connections that have not yet sent a whole request, oldest first: when the server
// is full, the one that has waited longest makes room for a newcomer. Real clients write their
// requests within a round trip of connecting, so a connection still silent is the one to give
// up. Safe from any thread.
class WaitingConnections {
public:
    void add(const std::shared_ptr<Connection>& connection);
    // Nothing when it is no longer here (taken, or never added).
    void remove(const Connection* connection);

    // The oldest still here, taken out; null when there is none.
    std::shared_ptr<Connection> takeOldest();

private:
    struct Entry {
        const Connection* key;
        std::weak_ptr<Connection> connection;
    };
    using Queue = std::list<Entry>;

    std::mutex mutex;
    Queue oldestFirst;
    std::unordered_map<const Connection*, Queue::iterator> positions;
};
