/*
 * Alters a router that is already set up, through kernel settings in its namespace or rules in the
 * `lab` table that NatRouter loads, whose chain names must match those used here.
 */
#include "NatModes.h"

#include "NatRouter.h"
#include "NetNamespace.h"

void NatModes::forgetIdleUdpAfter(const NatRouter& router, std::chrono::seconds unanswered,
                                  std::chrono::seconds stream) {
    router.host().exec(
        {"sysctl", "-q", "-w",
         "net.netfilter.nf_conntrack_udp_timeout=" + std::to_string(unanswered.count()),
         "net.netfilter.nf_conntrack_udp_timeout_stream=" + std::to_string(stream.count())});
}

void NatModes::masqueradeFullyRandom(const NatRouter& router) {
    // Without the flush, the plain masquerade would match first and the new rule would never be
    // reached. The flush also removes a masquerade added by hairpin().
    router.host().nft("flush chain ip lab postrouting\n"
                      "add rule ip lab postrouting oifname \"" +
                      router.wanInterface() + "\" masquerade fully-random\n");
}

NftRule NatModes::filterEndpointIndependently(const NatRouter& router,
                                              const std::string& lanAddress) {
    // The port stays the same, so this fits only mappings that kept their number.
    return router.forwardRange(1024, 65535, lanAddress);
}

std::vector<NftRule> NatModes::hairpin(const NatRouter& router, const std::string& wanAddress,
                                       const std::string& lanAddress) {
    const std::string lan = "\"" + router.lanInterface() + "\"";
    std::vector<NftRule> rules;
    rules.emplace_back(router.host(), "ip lab prerouting",
                       "iifname " + lan + " ip daddr " + wanAddress +
                           " udp dport 1024-65535 dnat to " + lanAddress);
    // Without this the receiver would see the sender's LAN address and answer it directly, past
    // the router.
    rules.emplace_back(router.host(), "ip lab postrouting",
                       "oifname " + lan + " ct status dnat masquerade");
    // The forward chain drops by default, and its starting rules accept no LAN to LAN traffic.
    rules.emplace_back(router.host(), "ip lab forward",
                       "iifname " + lan + " oifname " + lan + " ct status dnat accept");
    return rules;
}
