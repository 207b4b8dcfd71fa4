#pragma once

#include "Lab.h"
#include "NatRouter.h"

#include <memory>

// The network the tool is made for, in a lab:
//
//  home LAN 198.51.100.0/24           router                   "internet" 203.0.113.0/24
//  [pc] [lan2] ---- switch lan ---- eth-lan [router] eth-wan ---- switch internet ----
//                                                      [server] [server-b] [balancer]
//                                                                   |
//        [pc-behind-cgn] ---- [cgn-router] ---- 100.64.0.0/24 ---- [carrier-nat]
//         198.18.0.0/24        home router       the carrier's NAT
//
// Both home routers and the carrier's NAT are NatRouters. The internet's hosts know no route
// anywhere else; the LAN hosts reach the internet through their router only. 192.0.2.0/24 stays
// unused: build machines of this kind have it on their own network.
class HomeNetwork {
public:
    struct Host {
        const char* name;
        const char* address;
    };
    static constexpr Host Pc{"pc", "198.51.100.10"};
    static constexpr Host Lan2{"lan2", "198.51.100.20"};
    static constexpr Host Server{"server", "203.0.113.10"};
    static constexpr Host ServerB{"server-b", "203.0.113.11"};
    static constexpr Host Balancer{"balancer", "203.0.113.20"};
    static constexpr Host PcBehindCgn{"pc-behind-cgn", "198.18.0.10"};
    // The routers' WAN addresses: where the internet sees their LANs' traffic come from.
    static constexpr Host Router{"router", "203.0.113.2"};
    static constexpr Host CarrierNat{"carrier-nat", "203.0.113.3"};
    static constexpr Host CgnRouter{"cgn-router", "100.64.0.2"};

    // Throws std::runtime_error when the lab cannot be built or would collide with the host's
    // routes.
    HomeNetwork();

    Lab& lab() { return *lab_; }
    NetNamespace& host(const Host& which) const { return lab_->host(which.name); }

private:
    // Before the routers, which are set up on its hosts.
    std::unique_ptr<Lab> lab_;

public:
    const NatRouter router;
    const NatRouter carrierNat;
    const NatRouter cgnRouter;
};
