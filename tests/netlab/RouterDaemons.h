#pragma once

#include "HomeNetwork.h"
#include "LabDaemon.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

// Debian's miniupnpd (its nftables build) on a home router of the lab, answering UPnP IGD and
// NAT-PMP on the LAN side and making its forwards in nftables there.
//
// miniupnpd takes every address of the lab's ranges (documentation, benchmarking, carrier) for a
// private one and then makes no forwards. With `stun`, Debian's STUN server runs on the
// internet's `server` host (a second address there for its answers from elsewhere), and
// miniupnpd learns from it that its WAN address is reachable as it is. Without, it keeps its WAN
// address for a private one, as a router behind a carrier's NAT does. Behind the carrier's NAT
// with STUN, it learns the carrier's public address and that datagrams from elsewhere do not
// reach it, and makes no forwards.
class RouterDaemons {
public:
    struct Options {
        bool upnp = true;
        bool stun = true;
        // Pinholes in the router's IPv6 firewall (WANIPv6FirewallControl, PCP) on the WAN
        // interface; the router's LAN then needs IPv6 and its `inet filter` forward chain a jump
        // to `miniupnpd` for what comes in over the WAN.
        bool ipv6 = false;
    };

    // Throws std::runtime_error, with the daemons' output, when miniupnpd does not get ready.
    RouterDaemons(HomeNetwork& network, const HomeNetwork::Host& router, const char* lanNetwork,
                  Options options);
    // The same on a router (interfaces eth-lan and eth-wan, a NatRouter's tables) with its STUN
    // server on `stunServer` (at HomeNetwork::Server's address, on eth0).
    RouterDaemons(const NetNamespace& router, const NetNamespace& stunServer,
                  const char* lanNetwork, Options options);

    std::string log() const { return upnp_->log(); }

private:
    void startStun(const NetNamespace& server, const NetNamespace& router);

    QTemporaryDir directory_;
    std::unique_ptr<LabDaemon> stun_;
    std::unique_ptr<LabDaemon> upnp_;
};
