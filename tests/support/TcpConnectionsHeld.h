#pragma once

#include <cstdint>

// How many IPv4 TCP sockets of any process on this machine are connected to `remotePort`, from
// /proc/net/tcp. A socket its process has closed, still finishing its close in the kernel, is
// not counted.
int tcpConnectionsHeldTo(std::uint16_t remotePort);
