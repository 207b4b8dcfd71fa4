#pragma once

#include "PingBytes.h"

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <string>

// PROXY headers as a balancer writes them in front of its client's bytes, for the process tests.
namespace ProxyHeaders {

inline asio::ip::tcp::endpoint endpoint(const std::string& address, std::uint16_t port) {
    return {asio::ip::make_address(address), port};
}

// "PROXY TCP4 client server client-port server-port\r\n" (TCP6 for IPv6).
inline Bytes v1(const asio::ip::tcp::endpoint& client, const asio::ip::tcp::endpoint& server) {
    const std::string line =
        std::string("PROXY ") + (client.address().is_v4() ? "TCP4 " : "TCP6 ") +
        client.address().to_string() + " " + server.address().to_string() + " " +
        std::to_string(client.port()) + " " + std::to_string(server.port()) + "\r\n";
    return {line.begin(), line.end()};
}

inline void appendAddress(Bytes& bytes, const asio::ip::address& address) {
    if (address.is_v4()) {
        const auto raw = address.to_v4().to_bytes();
        bytes.insert(bytes.end(), raw.begin(), raw.end());
    } else {
        const auto raw = address.to_v6().to_bytes();
        bytes.insert(bytes.end(), raw.begin(), raw.end());
    }
}

inline void appendPort(Bytes& bytes, std::uint16_t port) {
    bytes.push_back(static_cast<std::uint8_t>(port >> 8));
    bytes.push_back(static_cast<std::uint8_t>(port & 0xFF));
}

inline Bytes v2Start(std::uint8_t versionCommand, std::uint8_t family, std::size_t length) {
    return {0x0D,
            0x0A,
            0x0D,
            0x0A,
            0x00,
            0x0D,
            0x0A,
            0x51,
            0x55,
            0x49,
            0x54,
            0x0A,
            versionCommand,
            family,
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length & 0xFF)};
}

// The binary form with a PROXY command over TCP; both endpoints of one family.
inline Bytes v2(const asio::ip::tcp::endpoint& client, const asio::ip::tcp::endpoint& server) {
    const bool v4 = client.address().is_v4();
    Bytes bytes = v2Start(0x21, v4 ? 0x11 : 0x21, v4 ? 12 : 36);
    appendAddress(bytes, client.address());
    appendAddress(bytes, server.address());
    appendPort(bytes, client.port());
    appendPort(bytes, server.port());
    return bytes;
}

// The binary form's LOCAL command, as a balancer's health check sends it.
inline Bytes v2Local() {
    return v2Start(0x20, 0x00, 0);
}

} // namespace ProxyHeaders
