/*
 * Builds one test's network, starts servers on its hosts and puts the tool's window on one of
 * them. Programs get their host by being started while the calling thread is in its namespace; the
 * tool stays there for as long as the seat lasts. Teardown runs against the order of setup, the
 * seat first, so that the thread is out of the lab before its network goes.
 */
#include "LabFixture.h"

#include "Lab.h"

#include <gtest/gtest.h>

ServerProcess& LabScene::startServer(const HomeNetwork::Host& host, std::uint16_t port,
                                     std::vector<std::string> flags) {
    // Held until the return, so the server process is started inside the host.
    const NamespaceScope on(network.host(host));
    flags.insert(flags.begin(),
                 {"--listen", std::string(host.address) + ":" + std::to_string(port)});
    return *servers.emplace_back(std::make_unique<ServerProcess>(flags));
}

void LabScene::startBalancedServers() {
    const std::string trusted = std::string(HomeNetwork::Balancer.address) + "/32";
    HaproxyProcess::Config config;
    config.frontendAddress = HomeNetwork::Balancer.address;
    config.frontendPort = LabServerPort;
    for (const HomeNetwork::Host& host : {HomeNetwork::Server, HomeNetwork::ServerB}) {
        // Each call enters its host and leaves it again; the balancer's own scope opens only after
        // the loop.
        startServer(host, LabServerPort, {"--proxy-from", trusted});
        config.backends.push_back({host.address, LabServerPort});
    }
    const NamespaceScope on(network.host(HomeNetwork::Balancer));
    balancer = std::make_unique<HaproxyProcess>(config);
}

std::string LabScene::stopServers() {
    std::string logs;
    for (const auto& server : servers) {
        // A server that has ended already is not stopped again, but its log still counts.
        if (server->running()) {
            EXPECT_EQ(server->stop(), 0) << server->log();
        }
        logs += server->log();
    }
    return logs;
}

void LabFixture::SetUp() {
    // The skip returns from here with no scene made; resetting the null pointer in TearDown() does
    // nothing.
    if (const auto reason = Lab::unavailableReason())
        GTEST_SKIP() << *reason;
    TestRunFixture::SetUp();
    shortenTimeout();
    scene = std::make_unique<LabScene>();
}

void LabFixture::TearDown() {
    seat.reset();
    scene.reset();
    TestRunFixture::TearDown();
}

void LabFixture::seatToolOn(const HomeNetwork::Host& host, const char* server, std::uint16_t port) {
    // Back in the original namespace first, so that the new scope returns there and not to the
    // earlier host.
    seat.reset();
    seat.emplace(scene->network.host(host));
    mainWindow.TCP.setHost(QString::fromLatin1(server));
    mainWindow.TCP.setPort(port);
}
