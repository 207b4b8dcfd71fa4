#pragma once

#include <cstdint>
#include <span>

// libnatpmp reads an answer's fields without looking at its length, so a short datagram is read
// with whatever its buffer held before. Each datagram is looked at here first, and the library
// reads only one that is a whole answer to what was asked.
namespace NatPmpAnswer {

constexpr std::uint8_t PublicAddress = 0;
constexpr std::uint8_t MapUdp = 1;

// Whether `datagram` answers request `opcode` (for a mapping, of `privatePort`) in full: version
// 0, the opcode + 128, a result; and, where the result is success, every field of its opcode.
bool isWhole(std::span<const std::uint8_t> datagram, std::uint8_t opcode,
             std::uint16_t privatePort);

} // namespace NatPmpAnswer
