// The real server with --metrics: a known load of every kind of connection, then curl scrapes
// /metrics and every count is exactly what the load did.
#include "LoopbackAddress.h"
#include "PingTraffic.h"
#include "ProgramRun.h"
#include "ProxyHeaders.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

namespace {

using namespace PingTraffic;

const std::string MetricsAddress = "127.0.0.7";
const std::string Balancer = "127.0.0.9";

std::string scrape(std::uint16_t port) {
    const auto run =
        ProgramRun::run({"curl", "--silent", "--show-error", "--fail", "--max-time", "10",
                         "http://" + MetricsAddress + ":" + std::to_string(port) + "/metrics"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return run.output;
}

// A connection counts in the metrics once the server has let it go, a moment after the peer saw
// it close; so scrape until none is open.
std::string scrapeOnceNoneIsOpen(std::uint16_t port) {
    const auto giveUp = std::chrono::steady_clock::now() + ArrivalTimeout;
    std::string text = scrape(port);
    while (text.find("\nport_test_server_connections_open 0\n") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(20ms);
        text = scrape(port);
    }
    return text;
}

TcpPeer::Reading run(std::uint16_t port, const Bytes& stream, const std::string& source) {
    TcpPeer peer(port, source);
    peer.send(stream);
    peer.finish();
    return peer.readToEnd(ArrivalTimeout);
}

Bytes join(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(ServerMetrics, ScrapedCountsAreExactlyWhatAKnownLoadDid) {
    const auto metricsPort = LoopbackAddress::freeTcpPort(MetricsAddress);
    ServerProcess server({"--metrics", MetricsAddress + ":" + std::to_string(metricsPort),
                          "--proxy-from", Balancer + "/32", "--burst", "7", "--runs-per-minute",
                          "1", "--max-connections-per-source", "2", "--read-deadline-ms", "1500"});
    const auto port = server.tcpPort();
    UdpSink first("127.0.0.1");
    UdpSink holder("127.0.0.4");
    UdpSink proxied("127.0.0.5");
    const auto s = static_cast<std::int32_t>(first.port());

    // From 127.0.0.1, its seven runs and one more: 23 requests, 5 invalid, 15 datagrams, 3
    // dropped bytes, one request limit, one rate-limit refusal.
    for (int i = 0; i < 5; ++i) {
        run(port, requestsFor({s, 0, s}), "127.0.0.1");
    }
    run(port, join(requestsFor({s}), {0x01, 0x02, 0x03}), "127.0.0.1");
    run(port, requestsFor({s, s, s, s, s}), "127.0.0.1");
    run(port, requestsFor({s}), "127.0.0.1");
    EXPECT_EQ(first.receive(15, ArrivalTimeout).size(), 15u);
    EXPECT_TRUE(staysSilent(first));

    // From 127.0.0.4, two connections held (each pinged once, so admitted) and a third refused.
    {
        TcpPeer one(port, "127.0.0.4");
        TcpPeer two(port, "127.0.0.4");
        one.send(requestsFor({holder.port()}));
        two.send(requestsFor({holder.port()}));
        EXPECT_EQ(holder.receive(2, ArrivalTimeout).size(), 2u);
        EXPECT_NE(run(port, requestsFor({holder.port()}), "127.0.0.4").end,
                  TcpPeer::End::StillOpen);
        one.finish();
        two.finish();
        one.readToEnd(ArrivalTimeout);
        two.readToEnd(ArrivalTimeout);
    }
    EXPECT_TRUE(staysSilent(holder));

    // One idle connection, closed at the read deadline.
    {
        TcpPeer idle(port, "127.0.0.6");
        EXPECT_NE(idle.readToEnd(4 * ArrivalTimeout).end, TcpPeer::End::StillOpen);
    }

    // Through the balancer: a bad header, a health check, and one proxied request.
    const std::string notAHeader = "GET / HTTP/1.0\r\n\r\n";
    run(port, {notAHeader.begin(), notAHeader.end()}, Balancer);
    run(port, ProxyHeaders::v2Local(), Balancer);
    run(port,
        join(ProxyHeaders::v1(ProxyHeaders::endpoint("127.0.0.5", 40001),
                              ProxyHeaders::endpoint("127.0.0.1", port)),
             requestsFor({proxied.port()})),
        Balancer);
    EXPECT_TRUE(pingedOnce(proxied));
    // A balancer missing from --proxy-from: its health check.
    run(port, ProxyHeaders::v2Local(), "127.0.0.8");

    const std::string text = scrapeOnceNoneIsOpen(metricsPort);
    const auto line = [](const std::string& sample, int value) {
        return "\nport_test_server_" + sample + " " + std::to_string(value) + "\n";
    };
    for (const auto& expected : {
             line("connections_accepted_total", 16),
             line("connections_refused_total{reason=\"total_limit\"}", 0),
             line("connections_refused_total{reason=\"source_limit\"}", 1),
             line("connections_refused_total{reason=\"share_while_busy\"}", 0),
             line("connections_refused_total{reason=\"rate_limit\"}", 1),
             line("connections_refused_total{reason=\"bad_proxy_header\"}", 1),
             line("connections_refused_total{reason=\"untrusted_proxy_header\"}", 1),
             line("connections_closed_total{reason=\"end_of_stream\"}", 9),
             line("connections_closed_total{reason=\"request_limit\"}", 1),
             line("connections_closed_total{reason=\"read_deadline\"}", 1),
             line("connections_closed_total{reason=\"read_error\"}", 0),
             line("connections_closed_total{reason=\"health_check\"}", 1),
             line("connections_open", 0),
             line("connections_repeating", 0),
             line("requests_total", 23),
             line("invalid_requests_total", 5),
             line("datagrams_sent_total", 18),
             line("send_errors_total", 0),
             line("dropped_bytes_total", 3),
             line("bad_proxy_headers_total", 1),
             line("untrusted_proxy_headers_total", 1),
             line("connection_duration_seconds_count", 12),
             line("connection_duration_seconds_bucket{le=\"+Inf\"}", 12),
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "in\n" << text;
    }
    // The idle connection stayed open for its whole read deadline, the others far shorter.
    EXPECT_NE(text.find(line("connection_duration_seconds_bucket{le=\"1\"}", 11)),
              std::string::npos)
        << text;

    const auto check = ProgramRun::run({"promtool", "check", "metrics"}, text);
    EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
    EXPECT_EQ(check.output + check.errors, "");
}

// Clients that never read (the tool before refusals were told, scripts) close with the notice
// unread, at once, often before the server has written it: each refusal is logged, summed up and
// counted exactly once, and nothing else is.
TEST(ServerMetrics, ClientsThatNeverReadAreRefusedAndCountedAsBefore) {
    constexpr int Runs = 6;
    const auto metricsPort = LoopbackAddress::freeTcpPort(MetricsAddress);
    ServerProcess server({"--metrics", MetricsAddress + ":" + std::to_string(metricsPort),
                          "--burst", "1", "--runs-per-minute", "1"});
    UdpSink sink;
    for (int i = 0; i < Runs; ++i) {
        TcpPeer peer(server.tcpPort());
        peer.send(requestsFor({sink.port()}));
        peer.finish();
    }
    EXPECT_TRUE(pingedOnce(sink));

    const std::string text = scrapeOnceNoneIsOpen(metricsPort);
    for (const auto& expected : {
             "\nport_test_server_connections_accepted_total 6\n",
             "\nport_test_server_connections_refused_total{reason=\"rate_limit\"} 5\n",
             "\nport_test_server_connections_closed_total{reason=\"end_of_stream\"} 1\n",
             "\nport_test_server_connections_closed_total{reason=\"read_error\"} 0\n",
             "\nport_test_server_datagrams_sent_total 1\n",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "in\n" << text;
    }
    EXPECT_EQ(server.stop(), 0);
    const std::string log = server.log();
    for (const auto& expected : {
             "refused 5 connections from 127.0.0.1: too many test runs from this address\n",
             "stopped: requests=1 datagrams=1, end of stream=1, request limit reached=0, read "
             "deadline passed=0, read error=0, refused: too many connections=0, refused: too "
             "many connections from this address=0, refused: near the limit, and this address "
             "holds its share=0, refused: too many test runs from this address=5, bad proxy "
             "header=0, health check=0, made room: no request while the server was full=0, "
             "refused: PROXY header from an address not in --proxy-from=0, log lines dropped=0\n",
         }) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "in\n" << log;
    }
}

// A run whose connection has ended with repeats still due counts as repeating until the last.
TEST(ServerMetrics, ARunCountsAsRepeatingUntilItsLastRepeatIsSent) {
    const auto metricsPort = LoopbackAddress::freeTcpPort(MetricsAddress);
    ServerProcess server({"--metrics", MetricsAddress + ":" + std::to_string(metricsPort),
                          "--repeat", "2", "--repeat-gap-ms", "3000"});
    UdpSink sink;
    EXPECT_TRUE(runTest(server.tcpPort(), {sink.port()}).bytes.empty());
    ASSERT_EQ(sink.receive(1, ArrivalTimeout).size(), 1u);
    // Three seconds before the repeat: time enough for one scrape on any machine.
    const std::string during = scrape(metricsPort);
    EXPECT_NE(during.find("\nport_test_server_connections_repeating 1\n"), std::string::npos)
        << during;
    ASSERT_EQ(sink.receive(1, 2 * ArrivalTimeout).size(), 1u) << "the repeat";
    const std::string after = scrapeOnceNoneIsOpen(metricsPort);
    EXPECT_NE(after.find("\nport_test_server_connections_repeating 0\n"), std::string::npos)
        << after;
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerMetrics, AMetricsAddressThatCannotBeBoundIsAStartFailure) {
    const auto outcome = ServerProcess::runToExit(
        {"--listen", "127.0.0.1:0", "--metrics", "192.0.2.1:9100", "--quiet"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.log.find("192.0.2.1"), std::string::npos) << outcome.log;
}

} // namespace
