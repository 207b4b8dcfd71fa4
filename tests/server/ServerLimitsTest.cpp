#include "PingTraffic.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using namespace PingTraffic;
using Clock = std::chrono::steady_clock;

bool logHas(const ServerProcess& server, const std::string& text) {
    return server.log().find(text) != std::string::npos;
}

TEST(ServerLimits, IdleAndDribblingPeersAreEachClosedAtTheReadDeadlineFromAccept) {
    constexpr auto Deadline = 300ms;
    // The dribble would go on this long: a deadline that every byte pushed back lets it finish.
    constexpr auto Dribble = 10 * Deadline;
    constexpr auto ByteGap = 30ms;
    // The dribble completes requests for no real port; it must meet the deadline, not this limit.
    ServerProcess server(
        {"--read-deadline-ms", std::to_string(Deadline.count()), "--max-requests", "1000"});
    UdpSink sink;

    // Each start is taken before the connect, so before the server's deadline for it starts.
    std::optional<Clock::duration> idleHeld;
    const auto idleStart = Clock::now();
    TcpPeer idle(server.tcpPort());
    std::jthread idleWatch([&] {
        const auto reading = idle.readToEnd(ArrivalTimeout);
        EXPECT_TRUE(reading.bytes.empty());
        if (reading.end != TcpPeer::End::StillOpen) {
            idleHeld = Clock::now() - idleStart;
        }
    });

    const auto slowStart = Clock::now();
    TcpPeer slow(server.tcpPort());
    ASSERT_TRUE(slow.send(requestsFor({sink.port()})));
    std::optional<Clock::duration> slowHeld;
    // Then single bytes, each followed by a short wait for the server to close the connection.
    while (!slowHeld && Clock::now() - slowStart < Dribble) {
        const auto reading = slow.readToEnd(ByteGap);
        EXPECT_TRUE(reading.bytes.empty());
        if (reading.end != TcpPeer::End::StillOpen ||
            !slow.send(std::span(PingDatagram).first(1))) {
            slowHeld = Clock::now() - slowStart;
        }
    }
    idleWatch.join();

    ASSERT_TRUE(idleHeld) << "the idle peer outlived the deadline";
    EXPECT_GE(*idleHeld, Deadline) << "the idle peer was closed before its deadline";
    ASSERT_TRUE(slowHeld) << "the dribbling peer was never cut while it kept sending";
    EXPECT_GE(*slowHeld, Deadline) << "the dribbling peer was cut before its deadline";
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
