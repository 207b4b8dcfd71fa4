/*
 * Builds a network out of namespaces by running ip commands inside them. The constructor vets the
 * networks before it makes anything; addHost() then creates a namespace and registers it by name.
 * link(), plug(), addRoute() and addAddress() look hosts up in that register, so hosts and
 * switches have to be added first. Addresses and route destinations are checked before the command
 * that would apply them runs.
 */
#include "Lab.h"

#include "HostRoutes.h"
#include "LabCommand.h"
#include "LabIpv6.h"
#include "LabNames.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr const char* Bridge = "br0";

bool insideAny(const std::vector<Ipv4Prefix>& networks, const Ipv4Prefix& prefix) {
    return std::any_of(networks.begin(), networks.end(),
                       [&](const Ipv4Prefix& network) { return network.contains(prefix); });
}

// A network has to fit whole inside a single range; overlapping one is not enough.
void requireLabRanges(const std::vector<Ipv4Prefix>& networks) {
    for (const Ipv4Prefix& network : networks)
        if (!insideAny(Ipv4Prefix::labRanges(), network))
            throw std::runtime_error("the lab may not use " + network.text());
}

} // namespace

Lab::Lab(std::vector<Ipv4Prefix> networks)
    : prefix_(NewLabPrefix())
    , networks_(std::move(networks)) {
    // Both checks come before the sweep, so a refused lab leaves existing namespaces alone.
    requireLabRanges(networks_);
    RefuseNetworksRoutedOnTheHost(networks_);
    SweepStaleLabs();
}

Lab::~Lab() {
    // std::vector does not specify the order in which it destroys its elements, so popping from
    // the back is what removes the newest first.
    while (!namespaces_.empty())
        namespaces_.pop_back();
}

std::optional<std::string> Lab::unavailableReason() {
    // The static is initialised once per process, so later calls repeat the first answer without
    // another probe.
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        try {
            const NetNamespace probe(NewLabPrefix() + "probe");
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string("network namespaces cannot be made here: ") + error.what();
        }
    }();
    return reason;
}

NetNamespace& Lab::addHost(const std::string& name) {
    if (byName_.contains(name))
        throw std::logic_error("the lab has a host " + name + " already");
    namespaces_.push_back(std::make_unique<NetNamespace>(prefix_ + name));
    // The map only borrows: namespaces_ owns the object, and the unique_ptr keeps its address
    // fixed when the vector grows.
    return *(byName_[name] = namespaces_.back().get());
}

void Lab::addSwitch(const std::string& name) {
    const NetNamespace& bridgeHost = addHost(name);
    bridgeHost.ip({"link", "add", Bridge, "type", "bridge"});
    bridgeHost.ip({"link", "set", Bridge, "up"});
}

void Lab::link(const End& a, const End& b) {
    // The peer is created directly in b's namespace, so two hosts may both call their interface
    // eth0 without a clash.
    host(a.host).ip({"link", "add", a.interface, "type", "veth", "peer", "name", b.interface,
                     "netns", host(b.host).name()});
    configure(a);
    configure(b);
}

void Lab::plug(const End& end, const std::string& switchName) {
    // The counter is shared by all switches, so a port name is not reused within a lab: port1 on
    // one switch, port2 on the next.
    const std::string port = "port" + std::to_string(++switchPorts_);
    // The empty address makes configure() bring the port up without assigning one.
    link(end, End{switchName, port, ""});
    host(switchName).ip({"link", "set", port, "master", Bridge});
}

void Lab::addRoute(const std::string& hostName, const std::string& network,
                   const std::string& via) {
    if (isIpv6Text(network) ? !isLabIpv6(network) || !isLabIpv6(via)
                            : !insideAny(networks_, Ipv4Prefix(network)))
        throw std::logic_error("a route out of the lab's networks: " + network);
    host(hostName).ip({isIpv6Text(network) ? "-6" : "-4", "route", "add", network, "via", via});
}

NetNamespace& Lab::host(const std::string& name) const {
    const auto found = byName_.find(name);
    if (found == byName_.end())
        throw std::logic_error("the lab has no host " + name);
    return *found->second;
}

void Lab::configure(const End& end) const {
    const NetNamespace& owner = host(end.host);
    if (!end.address.empty())
        addAddress(end.host, end.interface, end.address);
    owner.ip({"link", "set", end.interface, "up"});
}

void Lab::addAddress(const std::string& hostName, const std::string& interface,
                     const std::string& address) const {
    if (isIpv6Text(address) ? !isLabIpv6(address) : !insideAny(networks_, Ipv4Prefix(address)))
        throw std::logic_error("an address outside the lab's networks: " + address);
    if (isIpv6Text(address))
        // No duplicate address detection: nothing else in the lab has the address, and the
        // address is usable at once rather than tentative for a second or two.
        host(hostName).ip({"-6", "addr", "add", address, "dev", interface, "nodad"});
    else
        host(hostName).ip({"addr", "add", address, "dev", interface});
}
