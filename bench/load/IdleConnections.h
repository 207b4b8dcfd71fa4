#pragma once

#include "Descriptor.h"

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <vector>

// Connections that are opened and then left silent, to see what holding them costs the server.
class IdleConnections {
public:
    IdleConnections() = default;
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    // Opens `count` connections from spread loopback sources; returns how many were established.
    std::size_t open(const sockaddr_in& target, std::size_t count);

private:
    std::vector<Descriptor> sockets_;
};

// Waits until the processes hold `count` more descriptors than `before`, or the time is up;
// returns how many more they hold.
std::uint64_t waitForAccepted(const std::vector<pid_t>& pids, std::uint64_t before,
                              std::uint64_t count);
