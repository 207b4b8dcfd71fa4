#pragma once

#include <asio/ip/address.hpp>

// An IPv4-mapped IPv6 address (a v4 peer on a dual-stack listener) as the plain IPv4 address it
// carries; any other address as it is. Limits, ranges and datagrams treat both spellings as one.
inline asio::ip::address unmapped(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}
