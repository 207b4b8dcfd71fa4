#pragma once

#include <cstdint>
#include <vector>

// The bytes the tests send and expect on the wire.
using Bytes = std::vector<std::uint8_t>;

// The ping datagram the test server sends: the ping code, little-endian.
inline const Bytes PingDatagram{0xAB, 0x3B, 0x01, 0x00};
