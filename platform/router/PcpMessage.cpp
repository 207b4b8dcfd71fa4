/*
 * Builds PCP requests as bytes in network order and parses the answers. Both requests start with
 * header(), and both readers go through readHeader(), which settles size, opcode and version
 * first; readMapAnswer() then matches the remaining fields against the request that was sent. The
 * read helpers check no bounds, so a size test has to come before each use.
 */
#include "PcpMessage.h"

#include <algorithm>

namespace {

constexpr std::size_t HeaderSize = 24;
// The 36 bytes are a 12-byte nonce, 4 of protocol and padding, two 2-byte ports and a 16-byte
// address.
constexpr std::size_t MapSize = HeaderSize + 36;
// RFC 6887: no PCP message is longer; a longer datagram is no answer.
constexpr std::size_t MaxSize = 1100;
constexpr std::uint8_t ResponseBit = 0x80;

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Highest byte first: 7200 (0x1C20) goes out as 00 00 1C 20.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::vector<std::uint8_t> header(std::uint8_t opcode, std::uint32_t lifetime,
                                 const Pcp::Address& client) {
    std::vector<std::uint8_t> out{Pcp::Version, opcode, 0, 0};
    put32(out, lifetime);
    out.insert(out.end(), client.begin(), client.end());
    return out;
}

// The header of an answer to `opcode`: its result and lifetime; nothing when it is none. A
// refusal may come without the opcode's fields, and in another version (a server that knows no
// such opcode or version); a success is whole, in this version.
std::optional<Pcp::Answer> readHeader(std::span<const std::uint8_t> datagram, std::uint8_t opcode,
                                      std::size_t wholeSize) {
    // The size tests stand first because the opcode test indexes into the datagram. For MAP, byte
    // 1 has to be 0x80 | 1 = 0x81.
    if (datagram.size() < HeaderSize || datagram.size() > MaxSize || datagram.size() % 4 != 0 ||
        datagram[1] != (ResponseBit | opcode))
        return std::nullopt;
    Pcp::Answer answer;
    answer.result = datagram[3];
    answer.lifetime = read32(datagram, 4);
    const bool whole = datagram.size() >= wholeSize;
    if (answer.result == Pcp::Success && (datagram[0] != Pcp::Version || !whole))
        return std::nullopt;
    return answer;
}

} // namespace

std::vector<std::uint8_t> Pcp::announceRequest(const Address& client) {
    return header(Announce, 0, client);
}

std::vector<std::uint8_t> Pcp::mapRequest(const MapRequest& request) {
    std::vector<std::uint8_t> out = header(Map, request.lifetime, request.client);
    out.insert(out.end(), request.nonce.begin(), request.nonce.end());
    out.insert(out.end(), {Udp, 0, 0, 0});
    // The first is the internal port, which readMapAnswer compares later; the second only suggests
    // the external one.
    put16(out, request.port);
    put16(out, request.port);
    out.insert(out.end(), request.client.begin(), request.client.end());
    return out;
}

std::optional<Pcp::Answer> Pcp::readAnnounceAnswer(std::span<const std::uint8_t> datagram) {
    return readHeader(datagram, Announce, HeaderSize);
}

std::optional<Pcp::Answer> Pcp::readMapAnswer(std::span<const std::uint8_t> datagram,
                                              const MapRequest& request) {
    auto answer = readHeader(datagram, Map, MapSize);
    if (!answer)
        return std::nullopt;
    // A refusal that came as the header alone.
    if (datagram.size() < MapSize)
        return answer;
    // Offsets now count from the end of the header: nonce at 0, protocol at 12, internal port at
    // 16, external port at 18, external address at 20.
    const auto fields = datagram.subspan(HeaderSize);
    if (!std::ranges::equal(fields.first(request.nonce.size()), request.nonce) ||
        fields[12] != Udp || read16(fields, 16) != request.port)
        return std::nullopt;
    // What the server assigned is passed on without comparing it to the suggestion;
    // pinholeOutcomeOf judges whether it will do.
    answer->externalPort = read16(fields, 18);
    std::ranges::copy(fields.subspan(20, answer->externalAddress.size()),
                      answer->externalAddress.begin());
    return answer;
}
