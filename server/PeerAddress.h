#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

// The address a TCP peer connected from, with an IPv4-mapped IPv6 address (a v4 client on a
// dual-stack listener) turned back into plain IPv4: it is limited and answered as IPv4.
asio::ip::address peerAddress(const asio::ip::tcp::endpoint& peer);
