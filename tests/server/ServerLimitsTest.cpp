#include "PingTraffic.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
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

// Opens each holder once the server has decided on the one before (served its request or closed
// it unread): connections that arrive together may be accepted in any order, and these cases
// need the holders in before the connection they expect refused.
std::vector<std::unique_ptr<TcpPeer>> openHolders(std::uint16_t serverPort,
                                                  const std::vector<std::string>& sources) {
    std::vector<std::unique_ptr<TcpPeer>> holders;
    for (const auto& source : sources) {
        UdpSink sink(source);
        auto holder = std::make_unique<TcpPeer>(serverPort, source);
        EXPECT_TRUE(holder->send(requestsFor({sink.port()})));
        const auto giveUp = Clock::now() + ArrivalTimeout;
        while (sink.receive(1, 10ms).empty() &&
               holder->readToEnd(10ms).end == TcpPeer::End::StillOpen) {
            if (Clock::now() > giveUp) {
                ADD_FAILURE() << "the server neither served nor closed a holder from " << source;
                break;
            }
        }
        holders.push_back(std::move(holder));
    }
    return holders;
}

struct ConcurrencyCase {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> holders; // sources of connections kept open
    std::string refused;              // a source refused while they are open
    std::string stillServed;          // a source admitted meanwhile, or empty
    std::string logText;              // in a refusal line, after its count
    std::string notice;               // what the refused connection is told
};

TEST(ServerLimits, ConnectionLimitsRefuseAndRecoverWhenASlotFrees) {
    const std::vector<std::string> eightFrom2(8, "127.0.0.2");
    const ConcurrencyCase cases[] = {
        {"per source",
         {"--max-connections-per-source", "2"},
         {"127.0.0.2", "127.0.0.2"},
         "127.0.0.2",
         "127.0.0.3",
         " from 127.0.0.2: too many connections from this address\n",
         "PT-REFUSED source-limit\n"},
        {"per source network",
         {"--max-connections-per-source", "2", "--source-prefix-v4", "24"},
         {"127.0.0.2", "127.0.0.3"},
         "127.0.0.4",
         "127.0.1.4",
         " from 127.0.0.0/24: too many connections from this address\n",
         "PT-REFUSED source-limit\n"},
        {"in total",
         {"--max-connections", "2"},
         {"127.0.0.2", "127.0.0.3"},
         "127.0.0.4",
         "",
         " from 127.0.0.4: too many connections\n",
         "PT-REFUSED total-limit\n"},
        // One source tries to take every slot: near the limit it is held to its share, and a new
        // source still gets in.
        {"room for new sources near the total limit",
         {"--max-connections", "8"},
         eightFrom2,
         "127.0.0.2",
         "127.0.0.3",
         " from 127.0.0.2: near the limit, and this address holds its share\n",
         "PT-REFUSED share-while-busy\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server(c.flags);
        auto holders = openHolders(server.tcpPort(), c.holders);
        UdpSink refusedSink(c.refused);
        EXPECT_EQ(textOf(runTest(server.tcpPort(), {refusedSink.port()}, c.refused).bytes),
                  c.notice);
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
        holders.clear();
        EXPECT_EQ(server.stop(), 0);
        EXPECT_TRUE(logHas(server, c.logText)) << server.log();
    }
}

// When every slot is taken, a newcomer takes the place of the connection that has waited longest
// without a request, which is told why; a connection that sent one is never given up.
TEST(ServerLimits, WhenFullANewcomerTakesThePlaceOfTheLongestSilentConnection) {
    // One worker accepts in the order the connections come.
    ServerProcess server({"--max-connections", "3", "--threads", "1"});
    auto served = openHolders(server.tcpPort(), {"127.0.0.2"});
    TcpPeer older(server.tcpPort(), "127.0.0.3");
    TcpPeer younger(server.tcpPort(), "127.0.0.4");
    // Each newcomer stays open once served, so the next one finds the server full again.
    const auto servedNewcomer = [&server](const std::string& source) {
        UdpSink sink(source);
        auto newcomer = std::make_unique<TcpPeer>(server.tcpPort(), source);
        EXPECT_TRUE(newcomer->send(requestsFor({sink.port()})));
        EXPECT_TRUE(pingedOnce(sink)) << source;
        return newcomer;
    };
    auto fifth = servedNewcomer("127.0.0.5");
    EXPECT_EQ(textOf(older.readToEnd(ArrivalTimeout).bytes), "PT-REFUSED total-limit\n");
    EXPECT_EQ(younger.readToEnd(SilenceWindow).end, TcpPeer::End::StillOpen);
    auto sixth = servedNewcomer("127.0.0.6");
    EXPECT_EQ(textOf(younger.readToEnd(ArrivalTimeout).bytes), "PT-REFUSED total-limit\n");
    // Served connections fill every slot: nobody gives way, and a newcomer is refused.
    EXPECT_EQ(textOf(runTest(server.tcpPort(), {}, "127.0.0.9").bytes), "PT-REFUSED total-limit\n");
    EXPECT_EQ(served.front()->readToEnd(SilenceWindow).end, TcpPeer::End::StillOpen);
    served.clear();
    fifth.reset();
    sixth.reset();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(logHas(server, "closed: made room: no request while the server was full"))
        << server.log();
}

// A connection's end gives its slot back once: the source's other connections still count.
TEST(ServerLimits, AnEndedConnectionGivesBackItsOwnSlotOnly) {
    ServerProcess server({"--max-connections-per-source", "2"});
    auto holders = openHolders(server.tcpPort(), {"127.0.0.2", "127.0.0.2"});
    holders.front()->finish();
    EXPECT_EQ(holders.front()->readToEnd(ArrivalTimeout).end, TcpPeer::End::EndOfStream);
    std::this_thread::sleep_for(200ms); // the slot frees once the connection is gone
    holders.erase(holders.begin());
    auto another = openHolders(server.tcpPort(), {"127.0.0.2"});
    // Two open from 127.0.0.2 again.
    EXPECT_EQ(textOf(runTest(server.tcpPort(), {}, "127.0.0.2").bytes),
              "PT-REFUSED source-limit\n");
    holders.clear();
    another.clear();
    EXPECT_EQ(server.stop(), 0);
}

// With --repeat, a run's datagrams go on after its connection has ended; the run keeps its slot
// until the last of them, so the limits bound the runs still sending too.
TEST(ServerLimits, ARunWithRepeatsStillDueHoldsItsSlotUntilTheLastOfThem) {
    constexpr auto Gap = 1000ms;
    ServerProcess server({"--max-connections-per-source", "1", "--repeat", "3", "--repeat-gap-ms",
                          std::to_string(Gap.count())});
    UdpSink sink;
    const auto startedAt = Clock::now();
    EXPECT_TRUE(runTest(server.tcpPort(), {sink.port()}).bytes.empty());
    ASSERT_EQ(sink.receive(1, ArrivalTimeout).size(), 1u);
    // Well before the first repeat (a second after the run) on any machine that runs the test.
    EXPECT_EQ(textOf(runTest(server.tcpPort(), {sink.port()}).bytes), "PT-REFUSED source-limit\n");
    ASSERT_LT(Clock::now() - startedAt, Gap) << "too slow to show the slot still held";
    ASSERT_EQ(sink.receive(2, ArrivalTimeout).size(), 2u) << "the repeats";
    // The slot frees a moment after the last repeat left.
    const auto giveUp = Clock::now() + ArrivalTimeout;
    bool served = false;
    while (!served && Clock::now() < giveUp) {
        served = runTest(server.tcpPort(), {sink.port()}).bytes.empty();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served) << "still refused after the last repeat";
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerLimits, RateLimitRefusesASourceOverItsRateAndRecoversAfterTheRefill) {
    struct RateCase {
        const char* name;
        std::vector<std::string> flags;
        std::vector<std::string> sources; // of the three runs, in order; the third is refused
        std::string other;                // a source with a bucket of its own
        std::string logText;
    };
    const RateCase cases[] = {
        {"per address",
         {},
         {"127.0.0.5", "127.0.0.5", "127.0.0.5"},
         "127.0.0.6",
         "refused 1 connection from 127.0.0.5: too many test runs from this address\n"},
        {"per source network",
         {"--source-prefix-v4", "24"},
         {"127.0.0.5", "127.0.0.6", "127.0.0.7"},
         "127.0.1.5",
         "refused 1 connection from 127.0.0.0/24: too many test runs from this address\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto flags = c.flags;
        flags.insert(flags.end(), {"--burst", "2", "--runs-per-minute", "60"});
        ServerProcess server(flags);
        UdpSink first(c.sources[0]), second(c.sources[1]), third(c.sources[2]), other(c.other);
        const std::pair<UdpSink*, std::string> runs[] = {
            {&first, c.sources[0]}, {&second, c.sources[1]}, {&third, c.sources[2]}};
        std::vector<std::string> replies;
        for (const auto& [sink, source] : runs) {
            replies.push_back(textOf(runTest(server.tcpPort(), {sink->port()}, source).bytes));
        }
        // The bucket refills one run a second, so the next one is due within a second.
        EXPECT_EQ(replies, (std::vector<std::string>{"", "", "PT-REFUSED rate-limit 1\n"}));
        runTest(server.tcpPort(), {other.port()}, c.other);
        EXPECT_TRUE(pingedOnce(first));
        EXPECT_TRUE(pingedOnce(second));
        EXPECT_TRUE(staysSilent(third)) << "a third run within a second was served";
        EXPECT_TRUE(pingedOnce(other)) << "another source shares the bucket";

        std::this_thread::sleep_for(1100ms);
        runTest(server.tcpPort(), {third.port()}, c.sources[2]);
        EXPECT_TRUE(pingedOnce(third)) << "not served again after the refill";
        EXPECT_EQ(server.stop(), 0);
        EXPECT_TRUE(logHas(server, c.logText)) << server.log();
    }
}

// "refused 12 connections from 127.0.0.5: too many test runs from this address"
struct RefusalLine {
    std::size_t count;
    std::string source;
    std::string reason;
};

std::vector<RefusalLine> refusalLines(const std::string& log) {
    std::vector<RefusalLine> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::string start = "refused ";
        const auto from = line.find(" from ");
        const auto colon = line.find(": ", from);
        if (!line.starts_with(start) || from == std::string::npos || colon == std::string::npos) {
            continue;
        }
        const auto source = from + std::string_view(" from ").size();
        lines.push_back({std::stoul(line.substr(start.size())), line.substr(source, colon - source),
                         line.substr(colon + 2)});
    }
    return lines;
}

TEST(ServerLimits, AFloodOfRefusalsIsLoggedAsOneCountingLinePerSourceAndReason) {
    constexpr std::size_t Runs = 300;
    // The report interval is 10 s: a test this short sees at most one report and the final one.
    constexpr std::size_t MostLinesPerSourceAndReason = 2;
    ServerProcess server({"--burst", "1", "--runs-per-minute", "1"});
    const std::string sources[] = {"127.0.0.5", "127.0.0.6"};
    for (const auto& source : sources) {
        for (std::size_t run = 0; run < Runs; ++run) {
            const auto reply = textOf(runTest(server.tcpPort(), {0}, source).bytes);
            EXPECT_EQ(reply.empty(), run == 0) << reply;
        }
    }
    EXPECT_EQ(server.stop(), 0);
    const std::string log = server.log();
    for (const auto& source : sources) {
        SCOPED_TRACE(source);
        std::size_t lines = 0;
        std::size_t refused = 0;
        for (const auto& line : refusalLines(log)) {
            if (line.source == source) {
                EXPECT_EQ(line.reason, "too many test runs from this address");
                ++lines;
                refused += line.count;
            }
        }
        EXPECT_EQ(refused, Runs - 1) << log;
        EXPECT_GE(lines, 1u);
        EXPECT_LE(lines, MostLinesPerSourceAndReason) << log;
    }
    EXPECT_TRUE(logHas(server, "refused: too many test runs from this address=" +
                                   std::to_string(2 * (Runs - 1))))
        << log;
    EXPECT_LT(log.size(), 2048u) << "the refusals took more log than a few lines";
}

} // namespace
