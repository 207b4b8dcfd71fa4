#pragma once

#include <cstdint>
#include <optional>

// The kernel's view of the IPv4 UDP sockets bound to one port, from /proc/net/udp.
struct UdpSocketState {
    std::uint64_t queuedBytes = 0; // waiting in the receive queues, with the kernel's overhead
    std::uint64_t drops = 0;       // dropped since each socket was made, mostly as a queue was full
};

// Summed over the sockets bound to `port`; nothing when none is, or /proc cannot be read.
std::optional<UdpSocketState> udpSocketState(std::uint16_t port);
