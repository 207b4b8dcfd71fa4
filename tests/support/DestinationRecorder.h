#pragma once

#include "Descriptor.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A UDP socket bound on every IPv4 address of the machine that records, for each datagram, the
// address it was sent to. So one recorder sees datagrams to any loopback address on its port.
class DestinationRecorder {
public:
    struct Arrival {
        std::string destination; // dotted IPv4 text
        std::vector<std::uint8_t> bytes;
    };

    // Binds 0.0.0.0 on a free port. Throws std::system_error when that fails.
    DestinationRecorder();

    std::uint16_t port() const { return boundPort; }

    // Waits until `count` datagrams have arrived, or until `timeout` passes with none arriving.
    std::vector<Arrival> receive(std::size_t count, std::chrono::milliseconds timeout);

private:
    Descriptor fd;
    std::uint16_t boundPort = 0;
};
