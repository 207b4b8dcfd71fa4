#include "RouterDaemons.h"

#include "NetNamespace.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

// The STUN server's two addresses on `server`: it answers from the second to tell a router
// whether datagrams from elsewhere reach it.
constexpr const char* StunAddress = HomeNetwork::Server.address;
constexpr const char* StunOtherAddress = "203.0.113.12";
constexpr const char* StunPorts = "{ 3478, 3479 }";

// The chains miniupnpd adds its rules to, hooked in before the lab's own.
constexpr const char* UpnpChains =
    "table inet filter {\n"
    "  chain miniupnpd {}\n"
    "  chain prerouting_miniupnpd {}\n"
    "  chain postrouting_miniupnpd {}\n"
    "  chain prerouting { type nat hook prerouting priority dstnat;\n"
    "    policy accept; jump prerouting_miniupnpd; }\n"
    "  chain postrouting { type nat hook postrouting priority srcnat;\n"
    "    policy accept; jump postrouting_miniupnpd; }\n"
    "}\n";

std::string configFor(const char* lanNetwork, const RouterDaemons::Options& options) {
    std::string config = "ext_ifname=eth-wan\n"
                         "listening_ip=eth-lan\n"
                         "enable_natpmp=yes\n"
                         "secure_mode=yes\n"
                         "uuid=5b1c7a52-7e0b-4c1e-9d0e-3f1f8a2b6c01\n";
    config += std::string("enable_upnp=") + (options.upnp ? "yes" : "no") + "\n";
    // Without ipv6_listening_ip: with it, miniupnpd's HTTP listens on that address alone while
    // SSDP over IPv4 still points to its IPv4 one.
    if (options.ipv6)
        config += "ext_ifname6=eth-wan\n";
    if (options.stun)
        config += std::string("ext_perform_stun=yes\next_stun_host=") + StunAddress +
                  "\next_stun_port=3478\n";
    config += std::string("allow 1024-65535 ") + lanNetwork + " 1024-65535\n" +
              "deny 0-65535 0.0.0.0/0 0-65535\n";
    return config;
}

bool listening(const NetNamespace& host, const std::string& endpoint) {
    return host.exec({"ss", "-Hluna"}).find(endpoint) != std::string::npos;
}

// Waits until `daemon` on `host` listens on UDP `endpoint`; throws with its log after 10 s.
void waitUntilListening(const NetNamespace& host, const std::string& endpoint,
                        const LabDaemon& daemon, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!listening(host, endpoint)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(name + " did not listen on " + endpoint + ":\n" +
                                     daemon.log());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

RouterDaemons::RouterDaemons(HomeNetwork& network, const HomeNetwork::Host& router,
                             const char* lanNetwork, Options options)
    : RouterDaemons(network.host(router), network.host(HomeNetwork::Server), lanNetwork, options) {}

RouterDaemons::RouterDaemons(const NetNamespace& host, const NetNamespace& stunServer,
                             const char* lanNetwork, Options options) {
    if (options.stun)
        startStun(stunServer, host);
    host.nft(UpnpChains);
    const std::string dir = directory_.path().toStdString();
    std::ofstream(dir + "/miniupnpd.conf") << configFor(lanNetwork, options);
    upnp_ = std::make_unique<LabDaemon>(host,
                                        std::vector<std::string>{"miniupnpd", "-f",
                                                                 dir + "/miniupnpd.conf", "-d",
                                                                 "-P", dir + "/miniupnpd.pid"},
                                        dir + "/miniupnpd.log");
    // With STUN it has decided by then whether it can forward: behind another NAT it cannot.
    const bool ready =
        upnp_->waitFor("Listening for NAT-PMP") &&
        (!options.stun || upnp_->log().find("Port forwarding is now") != std::string::npos);
    if (!ready)
        throw std::runtime_error("miniupnpd did not get ready:\n" + upnp_->log());
    // Its PCP socket for IPv6 is opened after that line is logged.
    if (options.ipv6)
        waitUntilListening(host, "[::]:5351", *upnp_, "miniupnpd");
}

void RouterDaemons::startStun(const NetNamespace& server, const NetNamespace& router) {
    server.ip({"addr", "add", std::string(StunOtherAddress) + "/24", "dev", "eth0"});
    // The router's filter lets in only replies; the answers from the other address are none.
    router.nft(std::string("insert rule ip lab input iifname \"eth-wan\" udp sport ") + StunPorts +
               " accept\n");
    const std::string dir = directory_.path().toStdString();
    stun_ = std::make_unique<LabDaemon>(
        server, std::vector<std::string>{"stund", "-h", StunAddress, "-a", StunOtherAddress},
        dir + "/stund.log");
    waitUntilListening(server, std::string(StunOtherAddress) + ":3479", *stun_, "stund");
}
