#include "HomeIpv6.h"

#include "Lab.h"
#include "NetNamespace.h"

namespace {

constexpr const char* HomeLan = "2001:db8:1::/64";
constexpr const char* Internet = "2001:db8:2::/64";
constexpr const char* HomeLanBehindCgn = "2001:db8:4::/64";
constexpr const char* RouterLan = "2001:db8:1::1";
constexpr const char* RouterWan = "2001:db8:2::2";
constexpr const char* CarrierNatWan = "2001:db8:2::3";
constexpr const char* CarrierNatLan = "2001:db8:3::1";
constexpr const char* CgnRouterWan = "2001:db8:3::2";
constexpr const char* CgnRouterLan = "2001:db8:4::1";

std::string on64(const char* address) {
    return std::string(address) + "/64";
}

// ICMPv6 passes: without its errors and neighbour messages IPv6 does not work at all. IPv4 passes
// this table: the NatRouter's own decides. What comes in over the WAN passes the rules `open`
// holds and the pinholes miniupnpd makes in its chain, where it runs.
std::string firewallFor(const NatRouter& router) {
    return "table inet filter {\n"
           "  chain open {}\n"
           "  chain miniupnpd {}\n"
           "  chain forward6 { type filter hook forward priority 10; policy accept;\n"
           "    meta nfproto ipv4 accept\n"
           "    ct state established,related accept\n"
           "    meta l4proto ipv6-icmp accept\n"
           "    iifname \"" +
           router.lanInterface() + "\" oifname \"" + router.wanInterface() +
           "\" accept\n"
           "    iifname \"" +
           router.wanInterface() +
           "\" jump open\n"
           "    iifname \"" +
           router.wanInterface() +
           "\" jump miniupnpd\n"
           "    drop\n"
           "  }\n"
           "}\n";
}

void forwardIpv6(const NetNamespace& router) {
    router.exec({"sysctl", "-q", "-w", "net.ipv6.conf.all.forwarding=1"});
}

void addAddresses(Lab& lab) {
    lab.addAddress(HomeNetwork::Router.name, "eth-lan", on64(RouterLan));
    lab.addAddress(HomeNetwork::Router.name, "eth-wan", on64(RouterWan));
    lab.addAddress(HomeNetwork::Pc.name, "eth0", on64(HomeIpv6::Pc));
    lab.addAddress(HomeNetwork::Server.name, "eth0", on64(HomeIpv6::Server));
    lab.addAddress(HomeNetwork::CarrierNat.name, "eth-wan", on64(CarrierNatWan));
    lab.addAddress(HomeNetwork::CarrierNat.name, "eth-lan", on64(CarrierNatLan));
    lab.addAddress(HomeNetwork::CgnRouter.name, "eth-wan", on64(CgnRouterWan));
    lab.addAddress(HomeNetwork::CgnRouter.name, "eth-lan", on64(CgnRouterLan));
    lab.addAddress(HomeNetwork::PcBehindCgn.name, "eth0", on64(HomeIpv6::PcBehindCgn));
}

void addRoutes(Lab& lab) {
    lab.addRoute(HomeNetwork::Server.name, HomeLan, RouterWan);
    lab.addRoute(HomeNetwork::Server.name, HomeLanBehindCgn, CarrierNatWan);
    lab.addRoute(HomeNetwork::CarrierNat.name, HomeLanBehindCgn, CgnRouterWan);
    lab.addRoute(HomeNetwork::CgnRouter.name, Internet, CarrierNatLan);
}

// The computers' default routes, as their routers announce them: the pinhole client finds its
// router there. Nothing leaves the lab by them, as no router has a route out.
void addDefaultRoutes(const HomeNetwork& network) {
    network.host(HomeNetwork::Pc).ip({"-6", "route", "add", "default", "via", RouterLan});
    network.host(HomeNetwork::PcBehindCgn)
        .ip({"-6", "route", "add", "default", "via", CgnRouterLan});
}

} // namespace

HomeIpv6::HomeIpv6(HomeNetwork& network)
    : network_(network) {
    addAddresses(network.lab());
    addRoutes(network.lab());
    addDefaultRoutes(network);
    for (const NatRouter* router : {&network.router, &network.cgnRouter}) {
        forwardIpv6(router->host());
        router->host().nft(firewallFor(*router));
    }
    forwardIpv6(network.host(HomeNetwork::CarrierNat));
}

NftRule HomeIpv6::open(const NatRouter& router, std::uint16_t port, const char* address) const {
    return NftRule(router.host(), "inet filter open",
                   std::string("ip6 daddr ") + address + " udp dport " + std::to_string(port) +
                       " accept");
}

void HomeIpv6::takeAddress(const HomeNetwork::Host& host, const std::string& address) const {
    network_.host(host).ip({"addr", "del", address, "dev", "eth0"});
}
