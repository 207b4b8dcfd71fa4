#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

// A numeric IPv4 or IPv6 address with a port, as the socket calls take it. A link-local IPv6
// address names its interface after a "%".
class SocketAddress {
public:
    int family() const { return storage_.ss_family; }
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t size() const { return size_; }

private:
    friend std::optional<SocketAddress> socketAddressOf(const std::string& host,
                                                        std::uint16_t port);

    sockaddr_storage storage_{};
    socklen_t size_ = 0;
};

// Nothing when `host` is no numeric address (names are never looked up).
std::optional<SocketAddress> socketAddressOf(const std::string& host, std::uint16_t port);
// Binds socket `fd` to `host` (any port); false when this computer does not hold it.
bool bindTo(int fd, const std::string& host);
