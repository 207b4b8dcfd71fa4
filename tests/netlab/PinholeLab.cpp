/*
 * Builds a small internet out of three network namespaces and probes it with UDP datagrams. The
 * constructor wires computer, router and server together, gives them addresses and routes, then
 * puts NAT, the IPv6 firewall and the daemons on the router, in that order. The probe sends from
 * the server to the computer's IPv6 address, so what arrives tells whether the firewall let it in.
 */
#include "PinholeLab.h"

#include "LabNames.h"
#include "NamespaceScope.h"
#include "UdpSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// IPv4 lets everything through this table: the NatRouter's own decides.
constexpr const char* Ipv6Firewall = "table inet filter {\n"
                                     "  chain miniupnpd {}\n"
                                     "  chain forward6 { type filter hook forward priority 10;\n"
                                     "    policy accept; meta nfproto ipv4 accept\n"
                                     "    ct state established,related accept\n"
                                     "    meta l4proto ipv6-icmp accept\n"
                                     "    iifname \"eth-lan\" accept\n"
                                     "    iifname \"eth-wan\" jump miniupnpd\n"
                                     "    drop\n"
                                     "  }\n"
                                     "}\n";

// The peer end is made directly inside `b`, so the computer and the server can both call theirs
// eth0 without a clash.
void link(const NetNamespace& a, const std::string& aInterface, const NetNamespace& b,
          const std::string& bInterface) {
    a.ip(
        {"link", "add", aInterface, "type", "veth", "peer", "name", bInterface, "netns", b.name()});
    a.ip({"link", "set", aInterface, "up"});
    b.ip({"link", "set", bInterface, "up"});
}

void address(const NetNamespace& host, const std::string& interface, const std::string& cidr) {
    // No duplicate detection: the address is usable at once, and the lab has no duplicates.
    const bool ipv6 = cidr.find(':') != std::string::npos;
    if (ipv6)
        host.ip({"addr", "add", cidr, "dev", interface, "nodad"});
    else
        host.ip({"addr", "add", cidr, "dev", interface});
}

void sendFrom(const NetNamespace& host, const char* to, std::uint16_t port) {
    // Entered before socket(): a socket belongs to the namespace its thread is in when it is
    // created.
    const NamespaceScope on(host);
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    target.sin6_port = htons(port);
    inet_pton(AF_INET6, to, &target.sin6_addr);
    const char datagram[] = "pinhole?";
    ::sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&target),
             sizeof target);
    ::close(fd);
}

} // namespace

// The namespaces take their names from `prefix_`, which therefore has to stay declared before
// them.
PinholeLab::PinholeLab(RouterDaemons::Options options)
    : prefix_(NewLabPrefix())
    , pc_(prefix_ + "pc")
    , router_(prefix_ + "router")
    , server_(prefix_ + "server") {
    link(router_, "eth-lan", pc_, "eth0");
    link(router_, "eth-wan", server_, "eth0");
    address(pc_, "eth0", "198.51.100.10/24");
    address(pc_, "eth0", std::string(PcAddress) + "/64");
    address(pc_, "eth0", std::string(PcOtherAddress) + "/64");
    address(router_, "eth-lan", "198.51.100.1/24");
    address(router_, "eth-lan", std::string(RouterLanAddress) + "/64");
    address(router_, "eth-wan", "203.0.113.2/24");
    address(router_, "eth-wan", "2001:db8:6f::1/64");
    address(server_, "eth0", std::string(HomeNetwork::Server.address) + "/24");
    address(server_, "eth0", std::string(ServerAddress) + "/64");
    pc_.ip({"route", "add", "default", "via", "198.51.100.1"});
    pc_.ip({"-6", "route", "add", "default", "via", RouterLanAddress});
    // IPv6 is routed without NAT, so the server needs a way back to the computer's own address.
    server_.ip({"-6", "route", "add", "default", "via", "2001:db8:6f::1"});
    nat_.emplace(router_, "eth-lan", "eth-wan");
    router_.exec({"sysctl", "-q", "-w", "net.ipv6.conf.all.forwarding=1"});
    // Loaded before the daemons start, so the miniupnpd chain is there for their pinholes.
    router_.nft(Ipv6Firewall);
    // `options` is this constructor's own copy; whatever the caller chose, IPv6 is on.
    options.ipv6 = true;
    daemons_ = std::make_unique<RouterDaemons>(router_, server_, "198.51.100.0/24", options);
}

bool PinholeLab::arrivesFromTheInternet(std::uint16_t port, std::chrono::milliseconds wait) const {
    // Bound before the datagram is sent, as UDP does not keep one for a socket opened later. The
    // sink outlives the scope because its socket stays in the computer's namespace.
    std::optional<UdpSink> sink;
    {
        const NamespaceScope on(pc_);
        sink.emplace(PcAddress, port);
    }
    sendFrom(server_, PcAddress, port);
    return !sink->receive(1, wait).empty();
}

// Read from nft at each call, so it shows the chain as it stands then.
std::string PinholeLab::pinholeRules() const {
    return router_.exec({"nft", "list", "chain", "inet", "filter", "miniupnpd"});
}
