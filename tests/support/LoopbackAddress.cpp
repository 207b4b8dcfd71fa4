/*
 * Turns numeric IPv4 or IPv6 text and a port into a socket address, and reads the port back from a
 * bound socket. freeTcpPort() uses both: it binds port 0, for which the system picks a free port,
 * and asks for the number.
 */
#include "LoopbackAddress.h"

#include "Descriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

LoopbackAddress::LoopbackAddress(const std::string& address, std::uint16_t port) {
    // Both pointers view the same zeroed storage; the family whose parse succeeds decides the
    // layout and the length.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        // Ports are kept in network byte order: 8585 is 0x2189, stored as the bytes 21 89.
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        throw std::invalid_argument("not a numeric address: " + address);
    }
}

std::uint16_t LoopbackAddress::portOf(int fd) {
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    if (bound.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

std::uint16_t LoopbackAddress::freeTcpPort(const std::string& address) {
    const LoopbackAddress at(address, 0);
    const Descriptor fd(::socket(at.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), at.get(), at.size()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot bind " + address);
    // The port is read while fd is still open; the socket closes on return, so the number is not
    // reserved.
    return portOf(fd.get());
}
