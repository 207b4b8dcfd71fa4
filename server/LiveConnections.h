#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class Connection;

// The connections alive at the moment, so a stop can bound what each still sends: its repeated
// datagrams end by the time given, also for a connection that starts after the stop. It only
// keeps them; the connections are told by their owners. Safe from any thread.
class LiveConnections {
public:
    // The bound a stop has set already, which the connection added must keep too.
    std::optional<std::chrono::steady_clock::time_point>
    add(const std::shared_ptr<Connection>& connection);
    void remove(const Connection* connection);

    // Sets the bound for the connections added from now on, and gives those alive now, to be
    // told. Each is held until the caller lets it go, outside the lock: that may run a
    // destructor, which removes itself here.
    std::vector<std::shared_ptr<Connection>>
    boundRepeatsBy(std::chrono::steady_clock::time_point last);

private:
    std::mutex mutex;
    std::unordered_map<const Connection*, std::weak_ptr<Connection>> connections;
    std::optional<std::chrono::steady_clock::time_point> repeatsEndBy;
};
