#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// PCP's messages (RFC 6887) as this computer sends and reads them: ANNOUNCE, to learn whether a
// PCP server answers, and MAP, to open an inbound UDP mapping (a pinhole in an IPv6 firewall).
namespace Pcp {

constexpr std::uint16_t ServerPort = 5351;
constexpr std::uint8_t Version = 2;
constexpr std::uint8_t Announce = 0;
constexpr std::uint8_t Map = 1;
constexpr std::uint8_t Udp = 17;

// Result codes a client acts on.
constexpr std::uint8_t Success = 0;
constexpr std::uint8_t NotAuthorized = 2;
constexpr std::uint8_t NoResources = 8;
constexpr std::uint8_t AddressMismatch = 12;

using Address = std::array<std::uint8_t, 16>;
using Nonce = std::array<std::uint8_t, 12>;

struct MapRequest {
    // The client's own address, as the server will see the request come from it.
    Address client{};
    // The mapping's: a renewal or a delete is taken only with the nonce that made it.
    Nonce nonce{};
    std::uint16_t port = 0;
    // 0 deletes the mapping.
    std::uint32_t lifetime = 0;
};

struct Answer {
    std::uint8_t result = 0;
    std::uint32_t lifetime = 0;
    // MAP only, on success: where the server lets the datagrams in.
    std::uint16_t externalPort = 0;
    Address externalAddress{};
};

std::vector<std::uint8_t> announceRequest(const Address& client);
// The 60-byte MAP request for UDP `port`, the same external port and the client's own address
// suggested.
std::vector<std::uint8_t> mapRequest(const MapRequest& request);

// Whether `datagram` answers the ANNOUNCE or the MAP request; nothing when it is no whole PCP
// answer to it (another size, version, opcode, nonce, protocol or port): such a datagram is not
// this request's answer and is dropped.
std::optional<Answer> readAnnounceAnswer(std::span<const std::uint8_t> datagram);
std::optional<Answer> readMapAnswer(std::span<const std::uint8_t> datagram,
                                    const MapRequest& request);

} // namespace Pcp
