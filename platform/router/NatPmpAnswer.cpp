/*
 * Decides from length and leading bytes alone whether a datagram is complete enough for the
 * library to read.
 */
#include "NatPmpAnswer.h"

namespace {

constexpr std::size_t ResultSize = 4;
constexpr std::size_t AddressAnswerSize = 12;
constexpr std::size_t MappingAnswerSize = 16;
constexpr std::uint8_t AnswerBit = 128;

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

bool NatPmpAnswer::isWhole(std::span<const std::uint8_t> datagram, std::uint8_t opcode,
                           std::uint16_t privatePort) {
    if (datagram.size() < ResultSize || datagram[0] != 0 || datagram[1] != AnswerBit + opcode)
        return false;
    // A refusal passes on its first 4 bytes; the longer layouts matter only for a success.
    if (read16(datagram, 2) != 0)
        return true;
    if (opcode == PublicAddress)
        return datagram.size() >= AddressAnswerSize;
    // The size test must come first, as read16 checks no bounds.
    return datagram.size() >= MappingAnswerSize && read16(datagram, 8) == privatePort;
}
