#pragma once

#include "Descriptor.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A UDP socket bound on a loopback address that records the datagrams sent to it.
class UdpSink {
public:
    using Datagram = std::vector<std::uint8_t>;

    // Port 0 binds a free port. Throws std::system_error when the address cannot be bound.
    explicit UdpSink(const std::string& address = "127.0.0.1", std::uint16_t port = 0);

    std::uint16_t port() const { return boundPort; }

    // Waits until `count` datagrams have arrived or `timeout` passes; gives those received.
    std::vector<Datagram> receive(std::size_t count, std::chrono::milliseconds timeout);
    // The datagrams already queued, without waiting.
    std::vector<Datagram> drain();

private:
    bool receiveOne(std::vector<Datagram>& into, int waitMilliseconds);

    Descriptor fd;
    std::uint16_t boundPort = 0;
};
