#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class Connection;

// The connections alive at the moment, so a stop can bound what each still sends: its repeated
// datagrams end by the time given, also for a connection that starts after the stop. Safe from
// any thread.
class LiveConnections {
public:
    void add(const std::shared_ptr<Connection>& connection);
    void remove(const Connection* connection);

    void endRepeatsBy(std::chrono::steady_clock::time_point last);

private:
    std::mutex mutex;
    std::unordered_map<const Connection*, std::weak_ptr<Connection>> connections;
    std::optional<std::chrono::steady_clock::time_point> repeatsEndBy;
};
