#pragma once

#include <cstdint>
#include <string>

// Where the test server listens: a host name or IPv4 address, and a TCP port.
struct ServerAddress {
    static constexpr std::uint16_t DefaultPort = 8585;

    std::string host;
    std::uint16_t port = DefaultPort;

    // "host:port", as messages and reports name the server.
    std::string text() const;

    // HOST or HOST:PORT. An IPv6 address is refused with a message saying so: the IPv6 run is
    // found through the host's name, beside its IPv4 address. Throws UsageError.
    static ServerAddress parse(const std::string& text);
};
