/*
 * Builds the complete lab first and only then sets up the routers on it: build() adds the switches
 * and hosts, wires the home LAN, the internet and the carrier's side, and hands the finished Lab
 * to the constructor. Everything is wired by name, so a host or switch has to be added before a
 * plug, link or route mentions it; Lab::host throws otherwise. An exception on the way destroys
 * the Lab made so far.
 */
#include "HomeNetwork.h"

#include <string>

namespace {

using Host = HomeNetwork::Host;

constexpr const char* Internet = "203.0.113.0/24";
constexpr const char* HomeLan = "198.51.100.0/24";
constexpr const char* CarrierLan = "100.64.0.0/24";
constexpr const char* HomeLanBehindCgn = "198.18.0.0/24";
// The routers' LAN sides, the gateways of their LANs.
constexpr const char* RouterLan = "198.51.100.1";
constexpr const char* CarrierNatLan = "100.64.0.1";
constexpr const char* CgnRouterLan = "198.18.0.1";

std::string on24(const char* address) {
    return std::string(address) + "/24";
}

Lab::End end(const Host& host, const char* interface) {
    return {host.name, interface, on24(host.address)};
}

void buildHomeLan(Lab& lab) {
    lab.plug({HomeNetwork::Router.name, "eth-lan", on24(RouterLan)}, "lan");
    for (const Host& host : {HomeNetwork::Pc, HomeNetwork::Lan2}) {
        lab.plug(end(host, "eth0"), "lan");
        // Follows the plug, because the kernel accepts a gateway only if it is already reachable
        // on-link.
        lab.addRoute(host.name, Internet, RouterLan);
    }
}

void buildInternet(Lab& lab) {
    lab.plug(end(HomeNetwork::Router, "eth-wan"), "internet");
    lab.plug(end(HomeNetwork::CarrierNat, "eth-wan"), "internet");
    for (const Host& host : {HomeNetwork::Server, HomeNetwork::ServerB, HomeNetwork::Balancer})
        lab.plug(end(host, "eth0"), "internet");
}

void buildCarrier(Lab& lab) {
    lab.link({HomeNetwork::CarrierNat.name, "eth-lan", on24(CarrierNatLan)},
             end(HomeNetwork::CgnRouter, "eth-wan"));
    lab.addRoute(HomeNetwork::CgnRouter.name, Internet, CarrierNatLan);
    lab.link({HomeNetwork::CgnRouter.name, "eth-lan", on24(CgnRouterLan)},
             end(HomeNetwork::PcBehindCgn, "eth0"));
    lab.addRoute(HomeNetwork::PcBehindCgn.name, Internet, CgnRouterLan);
}

std::unique_ptr<Lab> build() {
    // Addresses and routes used below must lie inside one of these four networks, or Lab throws
    // std::logic_error.
    auto lab = std::make_unique<Lab>(
        std::vector<Ipv4Prefix>{Ipv4Prefix(HomeLan), Ipv4Prefix(Internet), Ipv4Prefix(CarrierLan),
                                Ipv4Prefix(HomeLanBehindCgn)});
    for (const char* name : {"lan", "internet"})
        lab->addSwitch(name);
    for (const Host& host :
         {HomeNetwork::Pc, HomeNetwork::Lan2, HomeNetwork::Router, HomeNetwork::Server,
          HomeNetwork::ServerB, HomeNetwork::Balancer, HomeNetwork::CarrierNat,
          HomeNetwork::CgnRouter, HomeNetwork::PcBehindCgn})
        lab->addHost(host.name);
    buildHomeLan(*lab);
    buildInternet(*lab);
    buildCarrier(*lab);
    return lab;
}

} // namespace

HomeNetwork::HomeNetwork()
    : lab_(build())
    , router(lab_->host(Router.name), "eth-lan", "eth-wan")
    , carrierNat(lab_->host(CarrierNat.name), "eth-lan", "eth-wan")
    , cgnRouter(lab_->host(CgnRouter.name), "eth-lan", "eth-wan") {}
