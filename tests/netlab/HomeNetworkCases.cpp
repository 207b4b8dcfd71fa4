/*
 * Holds the table of network setups and the loop that plays one row of it. The steps of a row
 * share one LabScene, so changes pile up: a later step starts from what the earlier ones left, and
 * its labels describe the sum. startService comes before runSteps, as the steps assume the row's
 * service is there already.
 */
#include "HomeNetworkCases.h"

#include "PingBytes.h"

#include <sstream>

namespace {

// Slots are told apart by pointer, so rows must use these and not a literal with the same text.
const char* const P = PassedLabel;
const char* const F = FailedLabel;

void forwardToPc(LabScene& scene, std::uint16_t port) {
    scene.keep(scene.network.router.forward(port, HomeNetwork::Pc.address));
}

// Whether a server's log line says the run came from `client` via `balancer` and was served.
bool servedVia(const std::string& line, const std::string& client, const std::string& balancer) {
    const std::size_t via = line.find(" via " + balancer + ":");
    if (via == std::string::npos)
        return false;
    // The client's word starts after the last space before " via "; with no such space it starts
    // the line.
    const std::size_t peer = line.rfind(' ', via - 1);
    return line.compare(peer == std::string::npos ? 0 : peer + 1, client.size() + 1,
                        client + ":") == 0 &&
           line.find(" requests=4 invalid=0 datagrams=4 send-errors=0", via) != std::string::npos;
}

// The servers' log names the home router's WAN address as the client, via the balancer.
void expectRunFromTheRouterViaTheBalancer(LabScene& scene) {
    // The logs come from stopping the servers, so this check belongs in a row's last step. One
    // matching line is enough.
    std::istringstream logs(scene.stopServers());
    bool found = false;
    for (std::string line; std::getline(logs, line);)
        found =
            found || servedVia(line, HomeNetwork::Router.address, HomeNetwork::Balancer.address);
    EXPECT_TRUE(found) << logs.str();
}

} // namespace

const std::vector<HomeNetworkCase>& homeNetworkCases() {
    // Labels follow the order of SlotPorts and indexes start at 0: SlotPorts[2] is 40002, the
    // third label.
    static const std::vector<HomeNetworkCase> cases{
        HomeNetworkCase{"BehindTheNatNothingForwarded",
                        HomeNetwork::Pc,
                        LabService::Server,
                        {{{}, {F, F, F, F}}}},
        HomeNetworkCase{"ThePortForwardedToPc",
                        HomeNetwork::Pc,
                        LabService::Server,
                        {{[](LabScene& scene) { forwardToPc(scene, SlotPorts[2]); }, {F, F, P, F}},
                         {[](LabScene& scene) {
                              // Slot 2 is left out because its forward from the first step still
                              // holds; these three complete the set.
                              for (const std::size_t slot : {0, 1, 3})
                                  forwardToPc(scene, SlotPorts[slot]);
                          },
                          {P, P, P, P}}}},
        HomeNetworkCase{
            "ForwardedToLan2Instead",
            HomeNetwork::Pc,
            LabService::Server,
            {{[](LabScene& scene) {
                  // The ping for 5060 goes to the wrong computer, so pc shows four failures
                  // although the router let it through.
                  scene.keep(scene.network.router.forward(SlotPorts[0], HomeNetwork::Lan2.address));
                  // A socket stays in the network namespace it was created in, so the scope is
                  // needed only while the sink is made.
                  const NamespaceScope on(scene.network.host(HomeNetwork::Lan2));
                  scene.lan2Sink = std::make_unique<UdpSink>("0.0.0.0", SlotPorts[0]);
              },
              {F, F, F, F},
              true,
              [](LabScene& scene) {
                  // Exactly one datagram with the ping's bytes: a lost, repeated or stray one
                  // fails the check.
                  EXPECT_EQ(scene.lan2Sink->drain(), std::vector<UdpSink::Datagram>{PingDatagram});
              }}}},
        HomeNetworkCase{"ForwardedButPcsFirewallDropsIt",
                        HomeNetwork::Pc,
                        LabService::Server,
                        {{[](LabScene& scene) {
                              forwardToPc(scene, SlotPorts[1]);
                              // Kept in the scene so that the next step can lift it. The forward
                              // of 40001 remains, so the second slot then passes, which shows that
                              // the firewall alone had stopped it.
                              scene.pcBlock.emplace(scene.pcFirewall.dropIncomingUdp(SlotPorts[1]));
                          },
                          {F, F, F, F}},
                         {[](LabScene& scene) { scene.pcBlock.reset(); }, {F, P, F, F}}}},
        HomeNetworkCase{"DoubleNat",
                        HomeNetwork::PcBehindCgn,
                        LabService::Server,
                        {{[](LabScene& scene) {
                              scene.keep(scene.network.cgnRouter.forward(
                                  SlotPorts[3], HomeNetwork::PcBehindCgn.address));
                          },
                          {F, F, F, F}},
                         {[](LabScene& scene) {
                              scene.keep(scene.network.carrierNat.forward(
                                  SlotPorts[3], HomeNetwork::CgnRouter.address));
                          },
                          {F, F, F, P}}}},
        HomeNetworkCase{"BehindHaproxyOnTheBalancer",
                        HomeNetwork::Pc,
                        LabService::BalancedServers,
                        {{[](LabScene& scene) { forwardToPc(scene, SlotPorts[0]); },
                          {P, F, F, F},
                          true,
                          expectRunFromTheRouterViaTheBalancer}}},
        HomeNetworkCase{
            "TheServersPortClosed",
            HomeNetwork::Pc,
            LabService::None,
            {{[](LabScene& scene) { forwardToPc(scene, SlotPorts[0]); }, {F, F, F, F}, false}}},
        HomeNetworkCase{
            "TheServerHostDown",
            HomeNetwork::Pc,
            LabService::Server,
            {{[](LabScene& scene) {
                  // Forwarded all the same, so that the NAT cannot be the reason for the failure.
                  forwardToPc(scene, SlotPorts[0]);
                  scene.network.host(HomeNetwork::Server).ip({"link", "set", "eth0", "down"});
              },
              {F, F, F, F},
              false}}}};
    return cases;
}

void runSteps(LabScene& scene, const HomeNetworkCase& row,
              const std::function<void(const HomeNetworkStep&)>& run) {
    for (const HomeNetworkStep& step : row.steps) {
        // Either function may be empty, as in BehindTheNatNothingForwarded, and calling an empty
        // std::function throws.
        if (step.change)
            step.change(scene);
        run(step);
        if (step.check)
            step.check(scene);
        // Later steps build on this one, so their verdicts would mislead. Non-fatal EXPECT
        // failures count here too.
        if (testing::Test::HasFailure())
            return;
    }
}

// For None nothing is started, yet the server's address is returned: the run then meets a host
// that is up with its port closed.
const char* startService(LabScene& scene, LabService service) {
    if (service == LabService::BalancedServers) {
        scene.startBalancedServers();
        return HomeNetwork::Balancer.address;
    }
    if (service == LabService::Server)
        scene.startServer(HomeNetwork::Server, LabServerPort);
    return HomeNetwork::Server.address;
}

// GoogleTest picks this up when it prints a parameter; otherwise it would dump the row's bytes.
void PrintTo(const HomeNetworkCase& row, std::ostream* out) {
    *out << row.name;
}

// Becomes part of the GoogleTest name, so row names must be unique and use only ASCII letters and
// digits.
std::string caseName(const testing::TestParamInfo<HomeNetworkCase>& info) {
    return info.param.name;
}
