/*
 * Gives a host's namespace an nftables input chain that accepts by default, to which drop rules
 * are added port by port.
 */
#include "HostFirewall.h"

#include "NetNamespace.h"

HostFirewall::HostFirewall(const NetNamespace& host)
    : host_(host) {
    host_.nft("table ip host {\n"
              "  chain input { type filter hook input priority filter; policy accept; }\n"
              "}\n");
}

NftRule HostFirewall::dropIncomingUdp(std::uint16_t port) const {
    return NftRule(host_, "ip host input", "udp dport " + std::to_string(port) + " drop");
}
