// The server kept full by many sources that connect and send nothing: a newcomer still gets in.
#include "LoopbackAddress.h"
#include "OpenFileLimit.h"
#include "PingTraffic.h"
#include "ProxyHeaders.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace {

using namespace PingTraffic;
using namespace ProxyHeaders;
using Clock = std::chrono::steady_clock;

// Loopback has a single IPv6 address, so the attackers' /64s come through a balancer the server
// trusts: each connection's PROXY header names a client in a /64 of its own (2001:db8::/32, which
// is never sent anything: those clients write no request). The newcomers are real peers on
// loopback addresses of their own, each a new source.
const std::string Balancer = "127.0.18.1";

std::string attackerIn(std::size_t network) {
    std::ostringstream address;
    address << std::hex << "2001:db8:" << (network >> 16) << ":" << (network & 0xFFFF) << "::1";
    return address.str();
}

// A connection from the attacking /64 `network` that sends its header and then holds on.
std::unique_ptr<TcpPeer> attack(std::uint16_t port, std::size_t network) {
    auto peer = std::make_unique<TcpPeer>(port, Balancer);
    peer->send(v2(endpoint(attackerIn(network), 40000), endpoint("2001:db8::", 8585)));
    return peer;
}

// A whole test run from a new source, admitted when it is served on its first try: no notice,
// and its ping arrives. The wait for it is the suite's bound for a loopback datagram on a loaded
// machine; refused, a run is told so at once.
bool newcomerAdmitted(std::uint16_t port, const std::string& source) {
    UdpSink sink(source);
    if (!runTest(port, {sink.port()}, source).bytes.empty()) {
        return false;
    }
    return sink.receive(1, ArrivalTimeout).size() == 1;
}

// The balancer's side of each connection the server's log says it closed to make room: the port
// of the attacker that held it.
std::set<std::uint16_t> closedToMakeRoom(const std::string& log) {
    const std::string via = " via " + Balancer + ":";
    std::set<std::uint16_t> ports;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto balancer = line.find(via);
        if (balancer != std::string::npos &&
            line.ends_with("closed: made room: no request while the server was full")) {
            ports.insert(static_cast<std::uint16_t>(std::stoi(line.substr(balancer + via.size()))));
        }
    }
    return ports;
}

TEST(CrowdedServer, ANewcomerGetsInWhileThousandsOfSilentNetworksKeepItFull) {
    // Between two probes, this many more attacking connections arrive.
    constexpr std::size_t Probes = 40;
    constexpr std::size_t AttacksBetweenProbes = 25;
    for (const std::size_t networks : {std::size_t{1100}, std::size_t{10000}}) {
        SCOPED_TRACE(std::to_string(networks) + " attacking /64s");
        raiseOpenFileLimit(networks + Probes * AttacksBetweenProbes + 500);
        // The defaults (1024 connections, 8 per source, a burst of 10 runs and 30 a minute per
        // source), but a long read deadline, so the attackers need not come back to hold on.
        ServerProcess server({"--proxy-from", Balancer + "/32", "--read-deadline-ms", "60000"});
        std::vector<std::unique_ptr<TcpPeer>> attackers;
        for (std::size_t i = 0; i < networks; ++i) {
            attackers.push_back(attack(server.tcpPort(), i));
        }
        std::size_t admitted = 0;
        for (std::size_t probe = 0; probe < Probes; ++probe) {
            for (std::size_t i = 0; i < AttacksBetweenProbes; ++i) {
                attackers.push_back(attack(server.tcpPort(), attackers.size() % networks));
            }
            admitted +=
                newcomerAdmitted(server.tcpPort(), "127.0.19." + std::to_string(probe + 1)) ? 1 : 0;
        }
        std::printf("%zu attacking /64s: %zu of %zu newcomers admitted\n", networks, admitted,
                    Probes);
        EXPECT_GE(admitted * 100, Probes * 95) << admitted << " of " << Probes << " admitted";
        // Every attacker ends its side, so the server ends the connections it still holds at once
        // and, once it has stopped, each notice it wrote is waiting with the end of its stream.
        for (const auto& attacker : attackers) {
            attacker->finish();
        }
        EXPECT_EQ(server.stop(), 0);
        // Those that gave way to a newcomer, in whichever wave they came, were told why. Others
        // were refused at once: each worker accepts on its own, so a later connection from a /64
        // may be taken before its first one, which then finds its /64 holding its share.
        const auto madeRoom = closedToMakeRoom(server.log());
        EXPECT_FALSE(madeRoom.empty());
        for (const auto& attacker : attackers) {
            if (madeRoom.contains(LoopbackAddress::portOf(attacker->descriptor()))) {
                EXPECT_EQ(textOf(attacker->readToEnd(ArrivalTimeout).bytes),
                          "PT-REFUSED total-limit\n");
            }
        }
        attackers.clear();
    }
}

} // namespace
