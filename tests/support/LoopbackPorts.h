#pragma once

#include "Descriptor.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// `count` consecutive UDP ports that no socket holds on any local address at the moment of the
// call, and that the system never hands out by itself.
std::vector<std::uint16_t> FreeUdpPortRange(std::size_t count);
// One such port.
std::uint16_t FreeUdpPort();

// Sends one datagram from a fresh socket to 127.0.0.1:`port`. Throws std::system_error when the
// system refuses it.
void SendDatagram(std::uint16_t port, std::span<const std::uint8_t> bytes);

// A TCP socket listening on a free port of `address`, 127.0.0.1 or another loopback address
// (LoopbackAddress::portOf tells which). Throws std::system_error when the system refuses it.
Descriptor ListenOnLoopback(int backlog, const std::string& address = "127.0.0.1");

// A TCP port on 127.0.0.1 that is held but never listens, so a connection to it is refused and no
// other process can start listening there while this object lives.
class ClosedTcpPort {
public:
    ClosedTcpPort();

    std::uint16_t port() const { return port_; }

private:
    Descriptor fd_;
    std::uint16_t port_ = 0;
};
