#pragma once

#include "NftRule.h"

#include <cstdint>
#include <string>

class NetNamespace;

// A home router (or a carrier's NAT) as Linux with nftables: it forwards between its LAN and WAN
// interfaces, masquerades what leaves through the WAN, and its stateful filter drops every new
// connection or datagram from the WAN, to the router itself too, unless a port forward lets it in.
class NatRouter {
public:
    NatRouter(const NetNamespace& host, std::string lanInterface, std::string wanInterface);

    // A port forward: UDP to the WAN address on these ports goes to `lanAddress`, same port.
    NftRule forward(std::uint16_t port, const std::string& lanAddress) const;
    NftRule forwardRange(std::uint16_t first, std::uint16_t last,
                         const std::string& lanAddress) const;
    // Lets UDP to this port of the WAN address in to the router itself, as a router with a
    // service of its own there does (many providers' routers answer SIP on 5060): what comes
    // there before a forward is tracked as the router's own traffic.
    NftRule letInToItself(std::uint16_t port) const;
    // Drops that share of the UDP datagrams that come in over the WAN link, each by chance
    // (numgen random).
    NftRule loseIncomingDatagrams(int percent) const;

    const NetNamespace& host() const { return host_; }
    const std::string& lanInterface() const { return lan_; }
    const std::string& wanInterface() const { return wan_; }

private:
    const NetNamespace& host_;
    std::string lan_;
    std::string wan_;
};
