#include "PortClients.h"

#include <asio/ip/address_v6.hpp>

#include <cstring>

bool PortClients::admit(const asio::ip::address& address) {
    if (count == Capacity) {
        return false;
    }
    const std::uint64_t digest = digestOf(address);
    // No early exit, so the compiler may compare several at once.
    bool seen = false;
    for (std::size_t i = 0; i < count; ++i) {
        seen |= pinged[i] == digest;
    }
    if (seen) {
        return false;
    }
    pinged[count++] = digest;
    return true;
}

void PortClients::startOver(const asio::ip::address& address) {
    pinged[0] = digestOf(address);
    count = 1;
}

// Both families in one form, an IPv4 address as its IPv4-mapped IPv6 address. Each half is
// multiplied by an odd number, which maps distinct halves to distinct products, so two IPv4
// addresses never share a digest.
std::uint64_t PortClients::digestOf(const asio::ip::address& address) {
    const auto bytes =
        address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
                        : address.to_v6().to_bytes();
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, bytes.data(), sizeof high);
    std::memcpy(&low, bytes.data() + sizeof high, sizeof low);
    return high * 0x9E3779B97F4A7C15u ^ low * 0xC2B2AE3D27D4EB4Fu;
}
