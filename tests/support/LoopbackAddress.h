#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

// A numeric IPv4 or IPv6 socket address, as the POSIX socket calls take it.
class LoopbackAddress {
public:
    // Throws std::invalid_argument for a text that is no numeric address.
    LoopbackAddress(const std::string& address, std::uint16_t port);

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    socklen_t size() const { return length; }

    // The local port a socket is bound to.
    static std::uint16_t portOf(int fd);
    // A TCP port of `address` that nothing is bound to at the moment of the call, for a program
    // that must be told its port (haproxy, the metrics endpoint). Throws std::system_error.
    static std::uint16_t freeTcpPort(const std::string& address);

private:
    sockaddr_storage storage{};
    socklen_t length = 0;
};
