#include "PingTraffic.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace PingTraffic;
using Clock = std::chrono::steady_clock;

bool logHas(const ServerProcess& server, const std::string& text) {
    return server.log().find(text) != std::string::npos;
}

TEST(ServerLimits, IdleAndSlowPeersAreClosedAtTheReadDeadline) {
    ServerProcess server({"--read-deadline-ms", "300"});
    UdpSink sink;
    const auto started = Clock::now();
    TcpPeer idle(server.tcpPort());
    TcpPeer slow(server.tcpPort());
    ASSERT_TRUE(slow.send(requestsFor({sink.port()})));
    // Then a dribble of single bytes that outlasts the deadline.
    for (int i = 0; i < 20 && slow.send(std::span(PingDatagram).first(1)); ++i) {
        std::this_thread::sleep_for(30ms);
    }
    for (TcpPeer* peer : {&idle, &slow}) {
        const auto reading = peer->readToEnd(ArrivalTimeout);
        EXPECT_NE(reading.end, TcpPeer::End::StillOpen);
        EXPECT_TRUE(reading.bytes.empty());
    }
    EXPECT_GE(Clock::now() - started, 250ms) << "closed before the deadline";
    EXPECT_TRUE(pingedOnce(sink)) << "a request completed before the deadline was not served";
    EXPECT_TRUE(logHas(server, "closed: read deadline passed"));
}

TEST(ServerLimits, ConnectionBeyondTheRequestLimitIsClosedWithoutEndOfStream) {
    ServerProcess server({"--max-requests", "2"});
    UdpSink first, second, third;
    TcpPeer peer(server.tcpPort());
    ASSERT_TRUE(peer.send(requestsFor({first.port(), second.port(), third.port()})));
    const auto reading = peer.readToEnd(ArrivalTimeout);
    EXPECT_NE(reading.end, TcpPeer::End::StillOpen);
    EXPECT_TRUE(reading.bytes.empty());
    EXPECT_TRUE(pingedOnce(first));
    EXPECT_TRUE(pingedOnce(second));
    EXPECT_TRUE(staysSilent(third));
    EXPECT_TRUE(logHas(server, "requests=2 invalid=0 datagrams=2"));
    EXPECT_TRUE(logHas(server, "closed: request limit reached"));
}

struct ConcurrencyCase {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> holders; // sources of connections kept open
    std::string refused;              // a source refused while they are open
    std::string stillServed;          // a source admitted meanwhile, or empty
    std::string logText;
};

TEST(ServerLimits, ConnectionLimitsRefuseAndRecoverWhenASlotFrees) {
    const ConcurrencyCase cases[] = {
        {"per source",
         {"--max-connections-per-source", "2"},
         {"127.0.0.2", "127.0.0.2"},
         "127.0.0.2",
         "127.0.0.3",
         "closed: refused: too many connections from this address\n"},
        {"in total",
         {"--max-connections", "2"},
         {"127.0.0.2", "127.0.0.3"},
         "127.0.0.4",
         "",
         "closed: refused: too many connections\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server(c.flags);
        std::vector<std::unique_ptr<TcpPeer>> holders;
        for (const auto& source : c.holders) {
            holders.push_back(std::make_unique<TcpPeer>(server.tcpPort(), source));
        }
        UdpSink refusedSink(c.refused);
        EXPECT_TRUE(runTest(server.tcpPort(), {refusedSink.port()}, c.refused).bytes.empty());
        EXPECT_TRUE(staysSilent(refusedSink));
        if (!c.stillServed.empty()) {
            UdpSink servedSink(c.stillServed);
            runTest(server.tcpPort(), {servedSink.port()}, c.stillServed);
            EXPECT_TRUE(pingedOnce(servedSink));
        }

        holders.front()->finish();
        EXPECT_EQ(holders.front()->readToEnd(ArrivalTimeout).end, TcpPeer::End::EndOfStream);
        std::this_thread::sleep_for(200ms); // the slot frees once the connection is gone
        runTest(server.tcpPort(), {refusedSink.port()}, c.refused);
        EXPECT_TRUE(pingedOnce(refusedSink)) << "not admitted after a slot freed";
        EXPECT_TRUE(logHas(server, c.logText));
    }
}

TEST(ServerLimits, RateLimitRefusesASourceOverItsRateAndRecoversAfterTheRefill) {
    ServerProcess server({"--burst", "2", "--runs-per-minute", "60"});
    UdpSink first("127.0.0.5"), second("127.0.0.5"), third("127.0.0.5"), other("127.0.0.6");
    for (UdpSink* sink : {&first, &second, &third}) {
        runTest(server.tcpPort(), {sink->port()}, "127.0.0.5");
    }
    runTest(server.tcpPort(), {other.port()}, "127.0.0.6");
    EXPECT_TRUE(pingedOnce(first));
    EXPECT_TRUE(pingedOnce(second));
    EXPECT_TRUE(staysSilent(third)) << "a third run within a second was served";
    EXPECT_TRUE(pingedOnce(other)) << "another address shares the bucket";
    EXPECT_TRUE(logHas(server, "closed: refused: too many test runs from this address"));

    std::this_thread::sleep_for(1100ms);
    runTest(server.tcpPort(), {third.port()}, "127.0.0.5");
    EXPECT_TRUE(pingedOnce(third)) << "not served again after the refill";
}

} // namespace
