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

    // HOST or HOST:PORT. The test is IPv4 only, as the listeners are, so an IPv6 address is
    // refused with a message saying so. Throws UsageError.
    static ServerAddress parse(const std::string& text);
};
