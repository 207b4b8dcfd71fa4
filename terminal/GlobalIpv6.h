#pragma once

#include <asio/ip/address_v6.hpp>

#include <optional>

// Whether the internet can reach an address: global unicast (2000::/3). Link-local, unique local
// (fc00::/7), loopback, multicast and IPv4-mapped addresses are not.
bool isGlobalUnicast(const asio::ip::address_v6& address);

// This computer's address that a datagram to `destination` leaves from, as the routing table
// picks it, with a stable address preferred over a temporary one (a router's firewall opens a
// port for the address the user will be reached at, and temporary ones change); none when there
// is no route or that address is not global.
std::optional<asio::ip::address_v6> globalSourceFor(const asio::ip::address_v6& destination);

// Whether any interface of this computer has a global IPv6 address.
bool hasGlobalIpv6();
