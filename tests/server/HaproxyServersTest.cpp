// Debian's haproxy in front of two real port-test-server backends that trust it: a client's
// pings go to the client and nowhere else, and with `balance source` the client's runs all land
// on one backend, so its per-source rate limit holds across the pair, and its refusal notice
// reaches it.
#include "BalancedServers.h"
#include "DestinationRecorder.h"
#include "PingTraffic.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace PingTraffic;

const std::string Client = "127.0.0.5";
constexpr int Burst = 3;

// The number after "name=" in the server's summary line, or -1.
int summaryCount(const std::string& log, const std::string& name) {
    const auto at = log.rfind(name + "=");
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + name.size() + 1));
}

// How many times `log` holds `text`.
int timesIn(const std::string& log, const std::string& text) {
    int count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// One test run from the client through the balancer; what came back to the client.
std::string runThrough(const BalancedServers& servers, const std::vector<std::int32_t>& ports) {
    TcpPeer peer(servers.frontendPort(), Client, BalancedServers::Frontend);
    peer.send(requestsFor(ports));
    peer.finish();
    return textOf(peer.readToEnd(ArrivalTimeout).bytes);
}

class HaproxyServers : public ::testing::TestWithParam<HaproxyProcess::SendProxy> {};

TEST_P(HaproxyServers, PingTheClientOnlyAndKeepItsRateLimitWholeAcrossBothBackends) {
    DestinationRecorder recorder;
    BalancedServers servers(GetParam(),
                            {"--burst", std::to_string(Burst), "--runs-per-minute", "1"});
    const auto port = static_cast<std::int32_t>(recorder.port());
    for (int run = 0; run < Burst; ++run) {
        EXPECT_EQ(runThrough(servers, {port, port}), "") << "a served run got bytes back";
    }
    const auto served = recorder.receive(2 * Burst, ArrivalTimeout);
    // One run more than the burst: refused by the backend that has all of the client's runs, and
    // the balancer passes its notice on to the client.
    const std::string refusal = runThrough(servers, {port, port});
    EXPECT_TRUE(refusal.starts_with("PT-REFUSED rate-limit ") && refusal.ends_with("\n"))
        << refusal;
    const auto afterBurst = recorder.receive(1, SilenceWindow);

    ASSERT_EQ(served.size(), 2u * Burst) << servers.balancer().log();
    for (const auto& arrival : served) {
        EXPECT_EQ(arrival.destination, Client);
        EXPECT_EQ(arrival.bytes, PingDatagram);
    }
    EXPECT_TRUE(afterBurst.empty())
        << afterBurst.size() << " datagrams after the burst, to " << afterBurst.front().destination;

    EXPECT_TRUE(servers.stopBackends());
    const auto logs = servers.backendLogs();
    const std::string clientLine = Client + ":";
    const std::string via = std::string(" via ") + BalancedServers::BalancerSide + ":";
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
            timesIn(log, "refused 1 connection from " + Client + ": too many test runs");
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
