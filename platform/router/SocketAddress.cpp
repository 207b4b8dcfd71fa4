/*
 * Turns a numeric host text and a port into the binary form the socket calls take, and binds
 * sockets to such an address.
 */
#include "SocketAddress.h"

#include <netdb.h>

#include <cstring>
#include <memory>

namespace {

struct FreeAddresses {
    void operator()(addrinfo* found) const { freeaddrinfo(found); }
};

} // namespace

std::optional<SocketAddress> socketAddressOf(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    if (host.empty() ||
        getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return std::nullopt;
    // Owned from here on, so each return below frees the list. Its first entry is enough: a
    // numeric host stands for one address.
    const std::unique_ptr<addrinfo, FreeAddresses> owned(found);
    if (found->ai_addrlen > sizeof(sockaddr_storage))
        return std::nullopt;
    SocketAddress address;
    std::memcpy(&address.storage_, found->ai_addr, found->ai_addrlen);
    address.size_ = found->ai_addrlen;
    return address;
}

bool bindTo(int fd, const std::string& host) {
    // Port 0 leaves the choice of a port to the system.
    const auto address = socketAddressOf(host, 0);
    return address && ::bind(fd, address->address(), address->size()) == 0;
}
