#pragma once

#include <cstdint>
#include <string>

// The sender of a received datagram.
struct UdpBinding {
    std::string PeerIP; // dotted IPv4 text
    std::uint16_t PeerPort;
};
