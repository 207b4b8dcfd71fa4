#pragma once

#include "SourcePrefix.h"

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>

// The address a TCP peer connected from, with an IPv4-mapped IPv6 address (a v4 client on a
// dual-stack listener) turned back into plain IPv4: it is limited and answered as IPv4.
asio::ip::address peerAddress(const asio::ip::tcp::endpoint& peer);

// Who a connection is from, worked out once where it starts: the endpoint its log line names,
// the address its datagrams go to, and the source its limits count against. Behind a trusted
// balancer that is the client its PROXY header names, and `balancer` is the TCP peer.
struct Peer {
    asio::ip::tcp::endpoint endpoint;
    asio::ip::address address;
    SourcePrefix source;
    std::optional<asio::ip::tcp::endpoint> balancer;
};

Peer peerOf(const asio::ip::tcp::endpoint& endpoint, unsigned v4PrefixLength,
            unsigned v6PrefixLength);
