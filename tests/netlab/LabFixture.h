#pragma once

#include "HaproxyProcess.h"
#include "HomeNetwork.h"
#include "HostFirewall.h"
#include "NamespaceScope.h"
#include "NftRule.h"
#include "ServerProcess.h"
#include "TestRunFixture.h"
#include "UdpSink.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The test server's port, as the tool has it stored; each lab host has all its ports to itself.
inline constexpr std::uint16_t LabServerPort = 8585;

// A home network built for one test, and what the test starts in it. Members go in reverse
// order: the programs first, then the rules, the network last.
struct LabScene {
    HomeNetwork network;
    HostFirewall pcFirewall{network.host(HomeNetwork::Pc)};
    std::vector<NftRule> rules;
    std::optional<NftRule> pcBlock;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::unique_ptr<HaproxyProcess> balancer;
    std::unique_ptr<UdpSink> lan2Sink;

    // Keeps a rule in force to the end of the test.
    void keep(NftRule rule) { rules.push_back(std::move(rule)); }
    // A real port-test-server on `host` at its lab address and `port`, with `flags` after that.
    ServerProcess& startServer(const HomeNetwork::Host& host, std::uint16_t port,
                               std::vector<std::string> flags = {});
    // HAProxy on the balancer, send-proxy-v2, in front of a server on `server` and `server-b`
    // that trust it.
    void startBalancedServers();
    // Stops every server and gives their logs, in order.
    std::string stopServers();
};

// The tool's main window (offscreen) run on a host of the home network: its sockets are made
// in that host's network namespace. Skipped, with the reason, where namespaces cannot be made.
class LabFixture : public TestRunFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the tool on `host`, pointed at `server:port`. Until then, it runs on no lab host.
    void seatToolOn(const HomeNetwork::Host& host, const char* server, std::uint16_t port);

    std::unique_ptr<LabScene> scene;

private:
    std::optional<NamespaceScope> seat;
};
