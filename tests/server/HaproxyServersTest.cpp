// Debian's haproxy in front of two real port-test-server backends that trust it: a client's
// pings go to the client and nowhere else, and with `balance source` the client's runs all land
// on one backend, so its per-source rate limit holds across the pair.
#include "DestinationRecorder.h"
#include "HaproxyProcess.h"
#include "LoopbackAddress.h"
#include "PingTraffic.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <system_error>

namespace {

using namespace PingTraffic;

const std::string Frontend = "127.0.0.2";
const std::vector<std::string> BackendAddresses{"127.0.0.3", "127.0.0.4"};
const std::string Client = "127.0.0.5";
// Where haproxy's connections to 127.0.0.3 and 127.0.0.4 come from: the system picks the
// loopback interface's own address for them.
const std::string BalancerSide = "127.0.0.1";
constexpr int Burst = 3;

std::uint16_t freeTcpPortOn(const std::string& address) {
    const LoopbackAddress at(address, 0);
    const int fd = ::socket(at.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, at.get(), at.size()) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot bind " + address);
    }
    const std::uint16_t port = LoopbackAddress::portOf(fd);
    ::close(fd);
    return port;
}

// "127.0.0.3:40123" gives 40123.
std::uint16_t portOf(const std::string& address) {
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// The number after "name=" in the server's summary line, or -1.
int summaryCount(const std::string& log, const std::string& name) {
    const auto at = log.rfind(name + "=");
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + name.size() + 1));
}

// How many lines of `log` contain `text`.
int linesWith(const std::string& log, const std::string& text) {
    int count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// Two trusting backends and the balancer in front of them, with haproxy's health checks on.
struct BalancedServers {
    explicit BalancedServers(HaproxyProcess::SendProxy version) {
        HaproxyProcess::Config config;
        config.frontendAddress = Frontend;
        config.frontendPort = freeTcpPortOn(Frontend);
        config.sendProxy = version;
        config.healthChecks = true;
        for (const auto& address : BackendAddresses) {
            backends.push_back(std::make_unique<ServerProcess>(std::vector<std::string>{
                "--listen", address + ":0", "--proxy-from", BalancerSide + "/32", "--burst",
                std::to_string(Burst), "--runs-per-minute", "1"}));
            config.backends.push_back(
                {address, portOf(backends.back()->listeningAddresses().at(1))});
        }
        haproxy = std::make_unique<HaproxyProcess>(config);
        frontendPort = config.frontendPort;
    }

    // One test run from the client through the balancer.
    void run(const std::vector<std::int32_t>& ports) const {
        TcpPeer peer(frontendPort, Client, Frontend);
        peer.send(requestsFor(ports));
        peer.finish();
        peer.readToEnd(ArrivalTimeout);
    }

    std::vector<std::unique_ptr<ServerProcess>> backends;
    std::unique_ptr<HaproxyProcess> haproxy;
    std::uint16_t frontendPort = 0;
};

class HaproxyServers : public ::testing::TestWithParam<HaproxyProcess::SendProxy> {};

TEST_P(HaproxyServers, PingTheClientOnlyAndKeepItsRateLimitWholeAcrossBothBackends) {
    DestinationRecorder recorder;
    const BalancedServers servers(GetParam());
    const auto port = static_cast<std::int32_t>(recorder.port());
    for (int run = 0; run < Burst; ++run) {
        servers.run({port, port});
    }
    const auto served = recorder.receive(2 * Burst, ArrivalTimeout);
    // One run more than the burst: refused by the backend that has all of the client's runs.
    servers.run({port, port});
    const auto afterBurst = recorder.receive(1, SilenceWindow);

    ASSERT_EQ(served.size(), 2u * Burst) << servers.haproxy->log();
    for (const auto& arrival : served) {
        EXPECT_EQ(arrival.destination, Client);
        EXPECT_EQ(arrival.bytes, PingDatagram);
    }
    EXPECT_TRUE(afterBurst.empty())
        << afterBurst.size() << " datagrams after the burst, to " << afterBurst.front().destination;

    std::vector<std::string> logs;
    for (const auto& backend : servers.backends) {
        EXPECT_EQ(backend->stop(), 0);
        logs.push_back(backend->log());
    }
    const std::string clientLine = Client + ":";
    const std::string via = " via " + BalancerSide + ":";
    int backendsServingTheClient = 0;
    int rateRefusals = 0;
    for (const auto& log : logs) {
        const auto at = log.find(clientLine);
        if (at != std::string::npos) {
            ++backendsServingTheClient;
            EXPECT_EQ(log.compare(log.find(' ', at), via.size(), via), 0) << log;
        }
        // haproxy's version 1 health checks name the balancer's own address and count against
        // it; only the client's refusals matter here.
        rateRefusals +=
            linesWith(log, "refused 1 connection from " + Client + ": too many test runs");
        EXPECT_EQ(summaryCount(log, "bad proxy header"), 0) << log;
    }
    EXPECT_EQ(backendsServingTheClient, 1) << logs[0] << "\n---\n" << logs[1];
    EXPECT_EQ(rateRefusals, 1) << logs[0] << "\n---\n" << logs[1];
}

INSTANTIATE_TEST_SUITE_P(SendProxy, HaproxyServers,
                         ::testing::Values(HaproxyProcess::SendProxy::Version1,
                                           HaproxyProcess::SendProxy::Version2),
                         [](const auto& info) {
                             return info.param == HaproxyProcess::SendProxy::Version1 ? "v1" : "v2";
                         });

} // namespace
