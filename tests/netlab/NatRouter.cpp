/*
 * Turns a network namespace into a NAT router by loading one nftables table, then adds single
 * rules to that table's chains on request. The caller receives each added rule as an NftRule.
 */
#include "NatRouter.h"

#include "NetNamespace.h"

namespace {

// The table every router starts with; port forwards go to `prerouting`, loss to `loss`, what the
// router lets in to itself from the WAN to `own`.
std::string rulesetFor(const std::string& lan, const std::string& wan) {
    const std::string lanName = "\"" + lan + "\"";
    const std::string wanName = "\"" + wan + "\"";
    // `loss` has a lower priority number than `forward` on the same hook, so it runs first and can
    // drop datagrams of established flows too. `own` has no hook: `input` jumps to it, and what no
    // rule there accepts returns and meets the drop.
    return "table ip lab {\n"
           "  chain prerouting { type nat hook prerouting priority dstnat; policy accept; }\n"
           "  chain postrouting { type nat hook postrouting priority srcnat; policy accept;\n"
           "    oifname " +
           wanName +
           " masquerade\n"
           "  }\n"
           "  chain loss { type filter hook forward priority -10; policy accept; }\n"
           "  chain forward { type filter hook forward priority filter; policy drop;\n"
           "    ct state established,related accept\n"
           "    iifname " +
           lanName + " oifname " + wanName +
           " accept\n"
           "    iifname " +
           wanName +
           " ct status dnat accept\n"
           "  }\n"
           "  chain own {}\n"
           "  chain input { type filter hook input priority filter; policy accept;\n"
           "    iifname " +
           wanName +
           " ct state established,related accept\n"
           "    iifname " +
           wanName +
           " jump own\n"
           "    iifname " +
           wanName +
           " drop\n"
           "  }\n"
           "}\n";
}

} // namespace

// Only a reference to the host is kept, so the host must outlive the router.
NatRouter::NatRouter(const NetNamespace& host, std::string lanInterface, std::string wanInterface)
    : host_(host)
    , lan_(std::move(lanInterface))
    , wan_(std::move(wanInterface)) {
    host_.exec({"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"});
    host_.nft(rulesetFor(lan_, wan_));
}

NftRule NatRouter::forward(std::uint16_t port, const std::string& lanAddress) const {
    return forwardRange(port, port, lanAddress);
}

NftRule NatRouter::forwardRange(std::uint16_t first, std::uint16_t last,
                                const std::string& lanAddress) const {
    // Ports 5060 to 5060 give "5060", and 21000 to 21099 give "21000-21099"; `first` must not
    // exceed `last`.
    const std::string ports =
        first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
    return NftRule(host_, "ip lab prerouting",
                   "iifname \"" + wan_ + "\" udp dport " + ports + " dnat to " + lanAddress);
}

NftRule NatRouter::letInToItself(std::uint16_t port) const {
    // No interface is named because only traffic from the WAN is sent to `own`.
    return NftRule(host_, "ip lab own", "udp dport " + std::to_string(port) + " accept");
}

NftRule NatRouter::loseIncomingDatagrams(int percent) const {
    // numgen yields 0 to 99, so 30 percent drops the values 0 to 29. The chain sits on the forward
    // hook, so datagrams addressed to the router itself are not affected.
    return NftRule(host_, "ip lab loss",
                   "meta l4proto udp iifname \"" + wan_ + "\" numgen random mod 100 < " +
                       std::to_string(percent) + " drop");
}
