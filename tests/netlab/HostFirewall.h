#pragma once

#include "NftRule.h"

#include <cstdint>

class NetNamespace;

// A computer's own firewall (nftables): it lets everything in until a test drops something.
class HostFirewall {
public:
    explicit HostFirewall(const NetNamespace& host);

    // Drops UDP that comes in to this port, as a desktop firewall blocking a program does.
    NftRule dropIncomingUdp(std::uint16_t port) const;

private:
    const NetNamespace& host_;
};
