#pragma once

#include <cstdint>

// How many IPv4 TCP sockets this process holds that are connected to `remotePort`, from
// /proc/net/tcp and the process's descriptors. A socket it has closed, still finishing its close
// in the kernel, is not counted.
int tcpConnectionsHeldTo(std::uint16_t remotePort);
