// The real server behind a trusted balancer: the PROXY header's client is the peer for the
// datagrams, the limits and the log, a trusted connection without a valid header is closed
// unserved, and a header from anyone else is no more than request bytes.
#include "PingTraffic.h"
#include "ProxyHeaders.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace PingTraffic;
using namespace ProxyHeaders;

const std::vector<std::string> Unlimited{
    "--burst", "60000", "--runs-per-minute", "60000", "--max-connections-per-source", "1000"};

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

Bytes join(const Bytes& first, const Bytes& second) {
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    return joined;
}

// A whole test run from the balancer's address (127.0.0.1): `stream` sent in pieces of at most
// `piece` bytes, then end-of-stream, then the wait for the server's close.
TcpPeer::Reading runThroughBalancer(std::uint16_t port, const Bytes& stream,
                                    std::size_t piece = SIZE_MAX) {
    TcpPeer balancer(port, "127.0.0.1");
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const auto size = std::min(piece, stream.size() - at);
        balancer.send(std::span(stream).subspan(at, size));
    }
    balancer.finish();
    return balancer.readToEnd(ArrivalTimeout);
}

using HeaderMaker = std::function<Bytes(const asio::ip::tcp::endpoint& client,
                                        const asio::ip::tcp::endpoint& server)>;

struct ProxiedCase {
    const char* name;
    HeaderMaker header;
    std::string client;
    std::size_t piece;
};

TEST(ServerProxy, ATrustedHeadersClientIsPingedAndLoggedWithTheBalancer) {
    const std::vector<ProxiedCase> cases{
        {"v1", v1, "127.0.0.5", SIZE_MAX},
        {"v1 one byte at a time", v1, "127.0.0.5", 1},
        {"v2", v2, "127.0.0.5", SIZE_MAX},
        {"v2 in pieces of five bytes", v2, "127.0.0.5", 5},
        {"v2 for an IPv6 client", v2, "::1", SIZE_MAX},
        {"v1 for an IPv6 client", v1, "::1", SIZE_MAX},
    };
    ServerProcess server(with(Unlimited, {"--proxy-from", "127.0.0.1/32"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [clientSink, balancerSink] = sinksSharingAPort(c.client, "127.0.0.1");
        UdpSink& client = *clientSink;
        UdpSink& balancerSide = *balancerSink;
        const auto serverEnd = endpoint(c.client == "::1" ? "::1" : "127.0.0.1", 8585);
        const Bytes stream =
            join(c.header(endpoint(c.client, 40001), serverEnd), requestsFor({client.port()}));
        const auto reading = runThroughBalancer(server.tcpPort(), stream, c.piece);
        EXPECT_TRUE(reading.bytes.empty());
        EXPECT_EQ(reading.end, TcpPeer::End::EndOfStream);
        EXPECT_TRUE(pingedOnce(client));
        EXPECT_TRUE(staysSilent(balancerSide)) << "the balancer was pinged";
    }
    ASSERT_EQ(server.stop(), 0);
    const auto log = server.log();
    EXPECT_NE(log.find("127.0.0.5:40001 via 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("[::1]:40001 via 127.0.0.1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("bad proxy header="), log.find("bad proxy header=0")) << log;
}

struct BadCase {
    const char* name;
    Bytes stream;
};

// Each ends unserved: no datagram to the balancer's address, though most name its sink's port.
TEST(ServerProxy, ATrustedConnectionWithoutAValidHeaderIsClosedUnservedAndCounted) {
    UdpSink balancerSide("127.0.0.1");
    const Bytes requests = requestsFor({balancerSide.port()});
    const std::string unknown = "PROXY UNKNOWN\r\n";
    const std::string garbled = "PROXY TCP4 127.0.0.5 nonsense\r\n";
    const Bytes v2Unix = join(v2Start(0x21, 0x31, 216), Bytes(216, 0));
    const std::vector<BadCase> cases{
        {"requests and no header", requests},
        {"a v1 UNKNOWN header", join(Bytes(unknown.begin(), unknown.end()), requests)},
        {"a garbled v1 header", join(Bytes(garbled.begin(), garbled.end()), requests)},
        {"a v2 header for an AF_UNIX connection", join(v2Unix, requests)},
        {"the end of the stream inside the header", Bytes(v2Unix.begin(), v2Unix.begin() + 20)},
        {"nothing at all", {}},
    };
    ServerProcess server(with(Unlimited, {"--proxy-from", "127.0.0.0/24"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reading = runThroughBalancer(server.tcpPort(), c.stream);
        EXPECT_TRUE(reading.bytes.empty());
        EXPECT_NE(reading.end, TcpPeer::End::StillOpen);
        EXPECT_TRUE(staysSilent(balancerSide));
    }
    {
        SCOPED_TRACE("silence until the read deadline");
        TcpPeer silent(server.tcpPort(), "127.0.0.1");
        EXPECT_NE(silent.readToEnd(2 * ArrivalTimeout).end, TcpPeer::End::StillOpen);
    }
    ASSERT_EQ(server.stop(), 0);
    const auto log = server.log();
    EXPECT_NE(log.find("bad proxy header=7"), std::string::npos) << log;
    for (const char* line :
         {"closed: bad proxy header (version 1 header for an UNKNOWN connection",
          "closed: bad proxy header (the connection ended before its PROXY header did)",
          "closed: bad proxy header (no PROXY header within the read deadline)"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST(ServerProxy, AHealthChecksLocalCommandIsClosedWithNothingSentNorLogged) {
    UdpSink balancerSide("127.0.0.1");
    ServerProcess server(with(Unlimited, {"--proxy-from", "127.0.0.1/32"}));
    const auto reading =
        runThroughBalancer(server.tcpPort(), join(v2Local(), requestsFor({balancerSide.port()})));
    EXPECT_TRUE(reading.bytes.empty());
    EXPECT_NE(reading.end, TcpPeer::End::StillOpen);
    EXPECT_TRUE(staysSilent(balancerSide));
    ASSERT_EQ(server.stop(), 0);
    const auto log = server.log();
    EXPECT_NE(log.find("health check=1"), std::string::npos) << log;
    EXPECT_EQ(log.find(" closed: "), std::string::npos) << "a line for a health check:\n" << log;
}

// Only a trusted peer may name a destination: from anyone else, "PROXY ..." is request bytes,
// and the requests after it ping the TCP peer, never the address the header names.
// No request names a UDP port with a PROXY header's first bytes, so a stream from an untrusted
// address that opens with one comes from a balancer missing from --proxy-from (its health checks,
// its clients): refused unserved, never read as requests, reported once per address.
TEST(ServerProxy, AHeaderFromAnUntrustedPeerIsRefusedUnservedAndReportedOnce) {
    ServerProcess server(with(Unlimited, {"--proxy-from", "127.0.0.9/32"}));
    const auto [namedSink, peerSink] = sinksSharingAPort("127.0.0.5", "127.0.0.1");
    const auto requests = requestsFor({namedSink->port()});
    const Bytes streams[] = {
        join(v1(endpoint("127.0.0.5", 40001), endpoint("127.0.0.1", 8585)), requests),
        join(v2(endpoint("127.0.0.5", 40001), endpoint("127.0.0.1", 8585)), requests),
        // HAProxy's health check with check-send-proxy: its port would be 32.
        v2Local(),
    };
    for (const auto& stream : streams) {
        const auto reading = runThroughBalancer(server.tcpPort(), stream);
        EXPECT_TRUE(reading.bytes.empty()) << "a misconfiguration is not told";
        EXPECT_NE(reading.end, TcpPeer::End::StillOpen);
    }
    EXPECT_TRUE(staysSilent(*peerSink)) << "header bytes were read as requests";
    EXPECT_TRUE(staysSilent(*namedSink)) << "an untrusted header named the destination";
    // A stream that opens with a request naming no port, but not with a header's start, is
    // served as ever.
    runThroughBalancer(server.tcpPort(),
                       join({'P', 'R', 'O', 'Y'}, requestsFor({peerSink->port()})));
    EXPECT_TRUE(pingedOnce(*peerSink));
    ASSERT_EQ(server.stop(), 0);
    const std::string log = server.log();
    const std::string warning = "PROXY header from 127.0.0.1, which is not in --proxy-from";
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "reported more than once: " << log;
    EXPECT_NE(log.find("refused: PROXY header from an address not in --proxy-from=3"),
              std::string::npos)
        << log;
}

TEST(ServerProxy, ARangeThatTrustsEveryoneIsWarnedOfAtStartUp) {
    const struct {
        std::string range;
        std::string named;
    } cases[] = {
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"::ffff:0.0.0.0/96", "0.0.0.0/0"},
        {"::/0", "::/0"},
        {"127.0.0.0/8", ""},
        {"::/1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        ServerProcess server({"--proxy-from", c.range});
        ASSERT_EQ(server.stop(), 0);
        const std::string warning = "warning: --proxy-from " + c.named + " trusts every address";
        EXPECT_EQ(server.log().find(c.named.empty() ? "warning: --proxy-from" : warning) !=
                      std::string::npos,
                  !c.named.empty())
            << server.log();
    }
}

// A trusted header that names a client no connection can come from is a bad header: answered,
// the unspecified address sends the datagrams to the server's own host. (Multicast and broadcast
// clients, refused the same way, are left to ProxyHeaderTest: a regression here must not send
// anything off loopback.)
TEST(ServerProxy, AHeaderNamingTheUnspecifiedAddressIsABadHeader) {
    ServerProcess server(with(Unlimited, {"--proxy-from", "127.0.0.1/32"}));
    const auto [own4, own6] = sinksSharingAPort("127.0.0.1", "::1");
    const auto requests = requestsFor({own4->port()});
    const Bytes streams[] = {
        join(v1(endpoint("0.0.0.0", 40001), endpoint("127.0.0.1", 8585)), requests),
        join(v2(endpoint("::", 40001), endpoint("::1", 8585)), requests),
        join(v1(endpoint("::ffff:0.0.0.0", 40001), endpoint("::1", 8585)), requests),
    };
    for (const auto& stream : streams) {
        EXPECT_TRUE(runThroughBalancer(server.tcpPort(), stream).bytes.empty());
    }
    EXPECT_TRUE(staysSilent(*own4)) << "a datagram went to the server's own host";
    EXPECT_TRUE(staysSilent(*own6)) << "a datagram went to the server's own host";
    ASSERT_EQ(server.stop(), 0);
    EXPECT_NE(server.log().find("bad proxy header=3"), std::string::npos) << server.log();
}

// A balancer's connection waiting for its header holds a slot of the total like any other, so
// connections from a trusted range cannot keep the server open beyond its limit.
TEST(ServerProxy, ConnectionsWaitingForTheirHeaderCountAgainstTheTotalLimit) {
    constexpr int Limit = 10;
    // One worker accepts connections in the order they come.
    ServerProcess server(with(Unlimited, {"--proxy-from", "127.0.0.1/32", "--max-connections",
                                          std::to_string(Limit), "--threads", "1"}));
    const std::string part = "PROXY TCP4 127.0.0.5";
    std::vector<std::unique_ptr<TcpPeer>> waiting;
    for (int i = 0; i < Limit; ++i) {
        waiting.push_back(std::make_unique<TcpPeer>(server.tcpPort(), "127.0.0.1"));
        waiting.back()->send(Bytes(part.begin(), part.end()));
    }
    // One more from the balancer is refused at once, before any header.
    TcpPeer oneMore(server.tcpPort(), "127.0.0.1");
    EXPECT_EQ(textOf(oneMore.readToEnd(ArrivalTimeout).bytes), "PT-REFUSED total-limit\n");
    UdpSink sink("127.0.0.2");
    EXPECT_EQ(textOf(runTest(server.tcpPort(), {sink.port()}, "127.0.0.2").bytes),
              "PT-REFUSED total-limit\n");
    EXPECT_EQ(textOf(runThroughBalancer(server.tcpPort(), join(v2(endpoint("127.0.0.2", 40001),
                                                                  endpoint("127.0.0.1", 8585)),
                                                               requestsFor({sink.port()})))
                         .bytes),
              "PT-REFUSED total-limit\n");
    EXPECT_TRUE(staysSilent(sink));
    // Once one ends, its slot is free again.
    waiting.front()->finish();
    EXPECT_NE(waiting.front()->readToEnd(ArrivalTimeout).end, TcpPeer::End::StillOpen);
    const auto giveUp = std::chrono::steady_clock::now() + ArrivalTimeout;
    while (!runTest(server.tcpPort(), {sink.port()}, "127.0.0.2").bytes.empty() &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(pingedOnce(sink));
    waiting.clear();
    EXPECT_EQ(server.stop(), 0);
}

// A balancer's connection is never limited as the balancer's own: each client it names has its
// own connection slots and test runs.
TEST(ServerProxy, TheLimitsCountAgainstTheClientTheHeaderNames) {
    ServerProcess server({"--proxy-from", "127.0.0.1/32", "--burst", "2", "--runs-per-minute", "1",
                          "--max-connections-per-source", "1"});
    UdpSink first("127.0.0.5");
    UdpSink second("127.0.0.6");
    const auto runFor = [&](UdpSink& sink, const std::string& client) {
        return join(v2(endpoint(client, 40001), endpoint("127.0.0.1", 8585)),
                    requestsFor({sink.port()}));
    };
    {
        SCOPED_TRACE("the connection limit");
        // Held open after its ping, which shows it was admitted: a run for the same client that
        // comes after it is refused, one for another client is served.
        TcpPeer holding(server.tcpPort(), "127.0.0.1");
        holding.send(runFor(first, "127.0.0.5"));
        ASSERT_TRUE(pingedOnce(first));
        runThroughBalancer(server.tcpPort(), runFor(first, "127.0.0.5"));
        EXPECT_TRUE(staysSilent(first));
        runThroughBalancer(server.tcpPort(), runFor(second, "127.0.0.6"));
        EXPECT_TRUE(pingedOnce(second));
    }
    SCOPED_TRACE("the rate limit");
    // 127.0.0.5 used one run with the held connection and one refused; 127.0.0.6 one run.
    runThroughBalancer(server.tcpPort(), runFor(second, "127.0.0.6"));
    EXPECT_TRUE(pingedOnce(second));
    runThroughBalancer(server.tcpPort(), runFor(second, "127.0.0.6"));
    EXPECT_TRUE(staysSilent(second)) << "a third run within the burst of two";
    runThroughBalancer(server.tcpPort(), runFor(first, "127.0.0.5"));
    EXPECT_TRUE(pingedOnce(first));
}

} // namespace

namespace {

// The read deadline counts from the accept, also for a balancer's client whose header came late:
// accepted before a direct idle peer but admitted after it, it is still closed first, at its own
// deadline, not at the peer's.
TEST(ServerProxy, AClientAdmittedLateIsClosedAtTheDeadlineOfItsAccept) {
    constexpr auto Deadline = 2000ms;
    // One worker, so both connections' deadlines are kept together.
    ServerProcess server(with(Unlimited, {"--proxy-from", "127.0.0.1/32", "--threads", "1",
                                          "--read-deadline-ms", std::to_string(Deadline.count())}));
    const auto start = std::chrono::steady_clock::now();
    TcpPeer balancer(server.tcpPort(), "127.0.0.1");
    std::this_thread::sleep_for(Deadline / 2);
    TcpPeer direct(server.tcpPort(), "127.0.0.2");
    std::this_thread::sleep_for(Deadline / 4);
    ASSERT_TRUE(balancer.send(v1(endpoint("127.0.0.5", 40001), endpoint("127.0.0.1", 8585))));
    ASSERT_NE(balancer.readToEnd(2 * Deadline).end, TcpPeer::End::StillOpen);
    const auto balancerClosed = std::chrono::steady_clock::now() - start;
    ASSERT_NE(direct.readToEnd(2 * Deadline).end, TcpPeer::End::StillOpen);
    const auto directClosed = std::chrono::steady_clock::now() - start;
    // Their deadlines are half a deadline apart.
    EXPECT_LT(balancerClosed, directClosed - Deadline / 4)
        << "closed after " << std::chrono::duration_cast<std::chrono::milliseconds>(balancerClosed)
        << " and " << std::chrono::duration_cast<std::chrono::milliseconds>(directClosed);
    EXPECT_EQ(server.stop(), 0);
}

// A balancer's connection still waiting for its header holds a stop up no longer than the read
// deadline, like any other connection.
TEST(ServerProxy, AStopWaitsForAHeaderNoLongerThanTheReadDeadline) {
    ServerProcess server({"--proxy-from", "127.0.0.1/32", "--read-deadline-ms", "1000"});
    TcpPeer waiting(server.tcpPort(), "127.0.0.1");
    const std::string part = "PROXY TCP4 127.0.0.5";
    waiting.send(Bytes(part.begin(), part.end()));
    // Connections are accepted in turn: once a later one is served, the waiting one is in.
    UdpSink client("127.0.0.5");
    runThroughBalancer(server.tcpPort(),
                       join(v2(endpoint("127.0.0.5", 40001), endpoint("127.0.0.1", 8585)),
                            requestsFor({client.port()})));
    ASSERT_TRUE(pingedOnce(client));
    EXPECT_EQ(server.stopWithin(ArrivalTimeout), 0);
    EXPECT_NE(waiting.readToEnd(ArrivalTimeout).end, TcpPeer::End::StillOpen);
    EXPECT_NE(server.log().find("closed: bad proxy header (no PROXY header within the read "
                                "deadline)"),
              std::string::npos)
        << server.log();
}

} // namespace
