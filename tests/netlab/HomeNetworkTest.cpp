// The tool on a home LAN behind a NAT router, the real test server on the lab's internet: the
// verdicts a user sees for the ways a home network is set up, each case a list of steps (a change
// to the network, then one run of the tool and the slots it must show).
#include "LabFixture.h"
#include "PingBytes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>
#include <sstream>

namespace {

using Host = HomeNetwork::Host;

// Slot 1 holds the SIP port as the tool does by default; each lab host has its ports to itself.
constexpr std::array<std::uint16_t, 4> SlotPorts{5060, 40001, 40002, 40003};
const char* const P = "[PASSED]";
const char* const F = "[FAILED]";
const char* const ConnectionWarning = "Failed to connect to TCP server at Olvarix";

using Change = std::function<void(LabScene&)>;

struct Step {
    Change change;
    std::array<const char*, 4> labels;
    // Whether the tool reaches a server; when not, it shows the connection warning.
    bool connects = true;
    Change check = {};
};

enum class Service { Server, BalancedServers, None };

struct Case {
    const char* name;
    Host seat;
    Service service;
    std::vector<Step> steps;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

void forwardToPc(LabScene& scene, std::uint16_t port) {
    scene.keep(scene.network.router.forward(port, HomeNetwork::Pc.address));
}

class HomeNetworkRun : public LabFixture, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        LabFixture::SetUp();
        if (IsSkipped())
            return;
        const Case& row = GetParam();
        if (row.service == Service::BalancedServers)
            scene->startBalancedServers();
        if (row.service == Service::Server)
            scene->startServer(HomeNetwork::Server, LabServerPort);
        seatToolOn(row.seat,
                   row.service == Service::BalancedServers ? HomeNetwork::Balancer.address
                                                           : HomeNetwork::Server.address,
                   LabServerPort);
    }

    void run(const Step& step) {
        const qsizetype boxesBefore = warnings().size();
        setPortTexts({QString::number(SlotPorts[0]), QString::number(SlotPorts[1]),
                      QString::number(SlotPorts[2]), QString::number(SlotPorts[3])});
        runToTimeout();
        EXPECT_EQ(warnings().mid(boxesBefore),
                  step.connects ? QStringList() : QStringList{ConnectionWarning});
        expectLog(runLog(step.connects), receptions(step.labels));
        expectSlots(step.labels);
    }

    static QStringList runLog(bool connects) {
        QStringList lines{QStringLiteral("Connecting to server...")};
        if (!connects)
            return lines;
        lines << QStringLiteral("Connected to Server.");
        for (const std::uint16_t port : SlotPorts)
            lines << QStringLiteral("Sent request for PING on port %1 to server").arg(port);
        return lines;
    }

    static QStringList receptions(const std::array<const char*, 4>& labels) {
        QStringList lines;
        for (std::size_t slot = 0; slot < labels.size(); ++slot)
            if (labels[slot] == P)
                lines << QStringLiteral("Received a PING message on port %1 from server.")
                             .arg(SlotPorts[slot]);
        return lines;
    }
};

// Whether a server's log line says the run came from `client` via `balancer` and was served.
bool servedVia(const std::string& line, const std::string& client, const std::string& balancer) {
    const std::size_t via = line.find(" via " + balancer + ":");
    if (via == std::string::npos)
        return false;
    const std::size_t peer = line.rfind(' ', via - 1);
    return line.compare(peer == std::string::npos ? 0 : peer + 1, client.size() + 1,
                        client + ":") == 0 &&
           line.find(" requests=4 invalid=0 datagrams=4 send-errors=0", via) != std::string::npos;
}

// The servers' log names the home router's WAN address as the client, via the balancer.
void expectRunFromTheRouterViaTheBalancer(LabScene& scene) {
    std::istringstream logs(scene.stopServers());
    bool found = false;
    for (std::string line; std::getline(logs, line);)
        found =
            found || servedVia(line, HomeNetwork::Router.address, HomeNetwork::Balancer.address);
    EXPECT_TRUE(found) << logs.str();
}

} // namespace

TEST_P(HomeNetworkRun, ShowsTheVerdictOfTheNetwork) {
    for (const Step& step : GetParam().steps) {
        if (step.change)
            step.change(*scene);
        run(step);
        if (step.check)
            step.check(*scene);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeNetworkRun,
    testing::Values(
        Case{
            "BehindTheNatNothingForwarded", HomeNetwork::Pc, Service::Server, {{{}, {F, F, F, F}}}},
        Case{"ThePortForwardedToPc",
             HomeNetwork::Pc,
             Service::Server,
             {{[](LabScene& scene) { forwardToPc(scene, SlotPorts[2]); }, {F, F, P, F}}}},
        Case{"ForwardedToLan2Instead",
             HomeNetwork::Pc,
             Service::Server,
             {{[](LabScene& scene) {
                   scene.keep(
                       scene.network.router.forward(SlotPorts[0], HomeNetwork::Lan2.address));
                   const NamespaceScope on(scene.network.host(HomeNetwork::Lan2));
                   scene.lan2Sink = std::make_unique<UdpSink>("0.0.0.0", SlotPorts[0]);
               },
               {F, F, F, F},
               true,
               [](LabScene& scene) {
                   EXPECT_EQ(scene.lan2Sink->drain(), std::vector<UdpSink::Datagram>{PingDatagram});
               }}}},
        Case{"ForwardedButPcsFirewallDropsIt",
             HomeNetwork::Pc,
             Service::Server,
             {{[](LabScene& scene) {
                   forwardToPc(scene, SlotPorts[1]);
                   scene.pcBlock.emplace(scene.pcFirewall.dropIncomingUdp(SlotPorts[1]));
               },
               {F, F, F, F}},
              {[](LabScene& scene) { scene.pcBlock.reset(); }, {F, P, F, F}}}},
        Case{"DoubleNat",
             HomeNetwork::PcBehindCgn,
             Service::Server,
             {{[](LabScene& scene) {
                   scene.keep(scene.network.cgnRouter.forward(SlotPorts[3],
                                                              HomeNetwork::PcBehindCgn.address));
               },
               {F, F, F, F}},
              {[](LabScene& scene) {
                   scene.keep(scene.network.carrierNat.forward(SlotPorts[3],
                                                               HomeNetwork::CgnRouter.address));
               },
               {F, F, F, P}}}},
        Case{"BehindHaproxyOnTheBalancer",
             HomeNetwork::Pc,
             Service::BalancedServers,
             {{[](LabScene& scene) { forwardToPc(scene, SlotPorts[0]); },
               {P, F, F, F},
               true,
               expectRunFromTheRouterViaTheBalancer}}},
        Case{"TheServersPortClosed",
             HomeNetwork::Pc,
             Service::None,
             {{[](LabScene& scene) { forwardToPc(scene, SlotPorts[0]); }, {F, F, F, F}, false}}},
        Case{"TheServerHostDown",
             HomeNetwork::Pc,
             Service::Server,
             {{[](LabScene& scene) {
                   forwardToPc(scene, SlotPorts[0]);
                   scene.network.host(HomeNetwork::Server).ip({"link", "set", "eth0", "down"});
               },
               {F, F, F, F},
               false}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
