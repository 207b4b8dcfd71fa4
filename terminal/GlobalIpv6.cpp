#include "GlobalIpv6.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <algorithm>
#include <iterator>

#include <ifaddrs.h>
#include <netinet/in.h>

namespace {

// From the kernel's in6.h, which cannot be included beside the C library's netinet/in.h.
constexpr int PreferPublicSource = 0x0002;

using SourcePreference = asio::detail::socket_option::integer<IPPROTO_IPV6, IPV6_ADDR_PREFERENCES>;

// Any port will do: connecting a datagram socket only asks the routing table, nothing is sent.
constexpr unsigned short AnyPort = 9;

} // namespace

bool isGlobalUnicast(const asio::ip::address_v6& address) {
    constexpr unsigned char GlobalUnicastMask = 0xE0;
    constexpr unsigned char GlobalUnicastPrefix = 0x20;
    return (address.to_bytes()[0] & GlobalUnicastMask) == GlobalUnicastPrefix;
}

std::optional<asio::ip::address_v6> globalSourceFor(const asio::ip::address_v6& destination) {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    std::error_code error;
    socket.open(asio::ip::udp::v6(), error);
    if (error) {
        return std::nullopt;
    }
    // An older kernel without the preference picks as it always did.
    std::error_code ignored;
    socket.set_option(SourcePreference(PreferPublicSource), ignored);
    socket.connect({destination, AnyPort}, error);
    if (error) {
        return std::nullopt;
    }
    const auto source = socket.local_endpoint(error).address();
    if (error || !source.is_v6() || !isGlobalUnicast(source.to_v6())) {
        return std::nullopt;
    }
    return source.to_v6();
}

bool hasGlobalIpv6() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET6) {
            asio::ip::address_v6::bytes_type bytes{};
            const auto& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            std::copy(std::begin(address.s6_addr), std::end(address.s6_addr), bytes.begin());
            found = isGlobalUnicast(asio::ip::address_v6(bytes));
        }
    }
    ::freeifaddrs(interfaces);
    return found;
}
