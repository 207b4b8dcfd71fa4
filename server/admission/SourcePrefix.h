#pragma once

#include <asio/ip/address.hpp>

#include <string>

// The network that the per-source limits count as one source: the peer's address cut to a
// prefix, so one IPv6 network (which holds addresses by the billion) counts once, not per address.
struct SourcePrefix {
    asio::ip::address network;
    unsigned length = 0;

    bool operator<(const SourcePrefix& other) const {
        return network < other.network || (network == other.network && length < other.length);
    }
    bool operator==(const SourcePrefix& other) const = default;
};

// `address` cut to `v4Length` bits if it is IPv4, else to `v6Length` bits.
SourcePrefix sourcePrefixOf(const asio::ip::address& address, unsigned v4Length, unsigned v6Length);

// "192.0.2.7" for a whole address, "2001:db8::/64" for a shorter prefix.
std::string describe(const SourcePrefix& prefix);
