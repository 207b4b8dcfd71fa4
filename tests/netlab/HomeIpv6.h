#pragma once

#include "HomeNetwork.h"
#include "NftRule.h"

#include <cstdint>
#include <string>

// IPv6 for the home network, beside its IPv4, all of it in 2001:db8::/32:
//
//  home LAN 2001:db8:1::/64 -- router -- internet 2001:db8:2::/64 (server 2001:db8:2::10)
//  behind the carrier: 2001:db8:4::/64 -- cgn-router -- 2001:db8:3::/64 -- carrier-nat -- internet
//
// The routers forward IPv6 without NAT. Both home routers run a stateful IPv6 firewall: what goes
// out and its answers pass, anything new from the WAN is dropped unless open() lets it in. The
// carrier's router forwards IPv6 as it is, as carriers do.
class HomeIpv6 {
public:
    static constexpr const char* Pc = "2001:db8:1::10";
    static constexpr const char* Server = "2001:db8:2::10";
    static constexpr const char* PcBehindCgn = "2001:db8:4::10";

    // Throws std::runtime_error when a command fails.
    explicit HomeIpv6(HomeNetwork& network);

    // Lets new UDP to this port of `address` in through the router's IPv6 firewall, as a user who
    // opened it on the router's page does.
    NftRule open(const NatRouter& router, std::uint16_t port, const char* address) const;
    // Takes an address ("2001:db8:1::10/64", "198.51.100.10/24") from a host's eth0: a computer
    // without a global IPv6 address, or without IPv4.
    void takeAddress(const HomeNetwork::Host& host, const std::string& address) const;

private:
    HomeNetwork& network_;
};
