#include "LiveConnections.h"

#include "Connection.h"

#include <vector>

void LiveConnections::add(const std::shared_ptr<Connection>& connection) {
    std::optional<std::chrono::steady_clock::time_point> last;
    {
        const std::lock_guard lock(mutex);
        connections.emplace(connection.get(), connection);
        last = repeatsEndBy;
    }
    if (last) {
        connection->endRepeatsBy(*last);
    }
}

void LiveConnections::remove(const Connection* connection) {
    const std::lock_guard lock(mutex);
    connections.erase(connection);
}

void LiveConnections::endRepeatsBy(std::chrono::steady_clock::time_point last) {
    std::vector<std::shared_ptr<Connection>> alive;
    {
        const std::lock_guard lock(mutex);
        repeatsEndBy = last;
        for (const auto& [key, connection] : connections) {
            // Null for one whose destructor runs right now: it sends nothing more.
            if (auto held = connection.lock()) {
                alive.push_back(std::move(held));
            }
        }
    }
    // Outside the lock: letting a reference go may run a destructor, which removes itself here.
    for (const auto& connection : alive) {
        connection->endRepeatsBy(last);
    }
}
