#pragma once

#include <array>
#include <cstdint>
#include <span>

// The two wire messages between the tool and the test server: the 4-byte ping request the tool
// writes over TCP, and the ping datagram the server sends back over UDP. Both carry one signed
// 32-bit integer, least significant byte first.

inline constexpr std::int32_t PingCode = 80811;

inline constexpr std::size_t PingRequestSize = 4;

// The request bytes for a port; the full 32-bit value travels, no range is checked.
std::array<std::uint8_t, PingRequestSize> EncodePingRequest(std::int32_t port);

// The port a request names: the inverse of EncodePingRequest.
std::int32_t DecodePingRequest(std::span<const std::uint8_t, PingRequestSize> request);

// The code in a datagram's first 4 bytes; later bytes are not read. Throws EReadError when the
// datagram is shorter than 4 bytes.
std::int32_t ReadPingCode(std::span<const std::uint8_t> datagram);
