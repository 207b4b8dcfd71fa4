// port-test against the real test server and scripted ones on loopback: a port passes when its
// ping arrives, fails when none does in time, and is busy here when this machine holds it.
#include "PortTestProgram.h"

#include "Descriptor.h"
#include "FullAcceptQueue.h"
#include "LoopbackPorts.h"
#include "MisdirectingServer.h"
#include "PingBytes.h"
#include "RefusalNotice.h"
#include "RefusingServer.h"
#include "ScriptedPeer.h"
#include "ServerProcess.h"
#include "SilentServer.h"
#include "UdpSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A ping over loopback takes well under a millisecond; the short timeout keeps failing cases short.
const std::string ShortTimeout = "0.5";

std::string passedLine(std::uint16_t port) {
    return argumentOf(port) + "/udp +passed +[0-9]+(\\.[0-9])? ms";
}

// The time of a port's passed line; a line of another form fails the calling test.
double reportedMilliseconds(const std::string& line, std::uint16_t port) {
    EXPECT_THAT(line, MatchesRegex(passedLine(port)));
    const std::string verdict = "passed";
    const std::size_t at = line.find(verdict);
    return at == std::string::npos ? 0 : std::stod(line.substr(at + verdict.size()));
}

TEST(PortTestVerdicts, PortsWhosePingsArrivePassAndTheExitCodeIsZero) {
    ServerProcess server;
    const auto ports = FreeUdpPortRange(2);

    const auto ran =
        PortTestRun::against(server.tcpPort(), {argumentOf(ports[0]), argumentOf(ports[1])});

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    EXPECT_THAT(linesOf(ran.output),
                ElementsAre(MatchesRegex(passedLine(ports[0])), MatchesRegex(passedLine(ports[1])),
                            "Server 127.0.0.1:" + std::to_string(server.tcpPort()) +
                                ": 2 of 2 ports passed."));
    EXPECT_EQ(ran.errors, "");
}

// A run asks for four ports at most; the last run takes the rest.
TEST(PortTestVerdicts, PortsGoInRunsOfFourTheLastTakingTheRestAndAllPass) {
    struct Case {
        std::size_t ports;
        std::size_t runsOfFour;
        std::size_t lastRun; // ports in a last, shorter run
    };
    for (const Case& row : {Case{12, 3, 0}, Case{6, 1, 2}}) {
        const std::string count = std::to_string(row.ports);
        SCOPED_TRACE(count + " ports");
        ServerProcess server;
        const auto ports = FreeUdpPortRange(row.ports);

        const auto ran = PortTestRun::against(server.tcpPort(), {rangeOf(ports)});

        EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
        const auto lines = linesOf(ran.output);
        ASSERT_EQ(lines.size(), ports.size() + 1) << ran.output;
        for (std::size_t index = 0; index < ports.size(); ++index) {
            EXPECT_THAT(lines[index], MatchesRegex(passedLine(ports[index])));
        }
        EXPECT_THAT(lines.back(), HasSubstr(count + " of " + count + " ports passed."));
        server.stop();
        const auto served = [](std::size_t requests) {
            const std::string n = std::to_string(requests);
            return "requests=" + n + " invalid=0 datagrams=" + n;
        };
        EXPECT_EQ(occurrencesOf(server.log(), served(4)), row.runsOfFour) << server.log();
        if (row.lastRun > 0) {
            EXPECT_EQ(occurrencesOf(server.log(), served(row.lastRun)), 1u) << server.log();
        }
        EXPECT_EQ(occurrencesOf(server.log(), " closed: "), row.runsOfFour + (row.lastRun > 0))
            << server.log();
    }
}

TEST(PortTestVerdicts, APortWhosePingNeverComesFailsAfterTheTimeoutAndTheExitCodeIsTwo) {
    const auto ports = FreeUdpPortRange(3);
    const std::uint16_t answered = ports[0], unanswered = ports[1], nowhere = ports[2];
    // Pings for the second port go to a port nobody listens on.
    MisdirectingServer server(
        [=](std::int32_t port) { return port == answered ? answered : nowhere; });

    const auto ran = PortTestRun::against(
        server.port(), {"--timeout", ShortTimeout, argumentOf(answered), argumentOf(unanswered)});

    EXPECT_EQ(ran.exitCode, 2) << ran.output << ran.errors;
    EXPECT_THAT(linesOf(ran.output),
                ElementsAre(MatchesRegex(passedLine(answered)),
                            argumentOf(unanswered) + "/udp  failed      no ping within 0.5 s",
                            HasSubstr("1 of 2 ports passed, 1 failed.")));
}

// The limit on connecting ends once connected: a wait for pings longer than it still ends at the
// timeout, with the port failed, not with the server unreachable.
TEST(PortTestVerdicts, AWaitLongerThanTheConnectLimitEndsAtTheTimeout) {
    SilentServer server;
    const auto port = FreeUdpPort();

    const auto ran = PortTestRun::against(server.port(), {"--timeout", "10.5", argumentOf(port)});

    EXPECT_EQ(ran.exitCode, 2) << ran.output << ran.errors;
    EXPECT_THAT(ran.output,
                HasSubstr(argumentOf(port) + "/udp  failed      no ping within 10.5 s"));
}

// The wait, and a port's time, count from its requests, not from the connection: a connection
// made a second late, at the client's next try, leaves a port whose ping comes at once passed
// within a shorter timeout, with a time no longer than that timeout.
TEST(PortTestVerdicts, APortsTimeCountsFromItsRequestsNotFromASlowConnection) {
    const auto port = FreeUdpPort();
    MisdirectingServer server(
        [](std::int32_t requested) { return static_cast<std::uint16_t>(requested); },
        MisdirectingServer::Handshake::FirstDropped);

    const auto ran =
        PortTestRun::against(server.port(), {"--timeout", ShortTimeout, argumentOf(port)});

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    const auto lines = linesOf(ran.output);
    ASSERT_EQ(lines.size(), 2u) << ran.output;
    EXPECT_LE(reportedMilliseconds(lines[0], port), 500.0) << lines[0];
}

// A ping that comes before the requests could go out (the server's system has not yet completed
// the handshake) passes its port, with its time counted from the start of the run: no longer than
// the run took from before it started until it ended (how soon after its sending the program
// takes the ping is up to the system's scheduler).
TEST(PortTestVerdicts, APingThatBeatsTheRequestsPassesItsPortWithATimeFromTheRunsStart) {
    const FullAcceptQueue server;
    const auto port = FreeUdpPort();
    std::thread pinger([&] {
        if (server.waitForADroppedHandshake(std::chrono::seconds(10))) {
            SendDatagram(port, PingDatagram);
        }
    });

    const auto started = std::chrono::steady_clock::now();
    const auto ran =
        PortTestRun::against(server.port(), {"--timeout", ShortTimeout, argumentOf(port)});
    const std::chrono::duration<double, std::milli> ranWithin =
        std::chrono::steady_clock::now() - started;
    pinger.join();

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    const auto lines = linesOf(ran.output);
    ASSERT_EQ(lines.size(), 2u) << ran.output;
    EXPECT_LE(reportedMilliseconds(lines[0], port), ranWithin.count()) << lines[0];
}

// Other bytes arriving on a tested port, from the server or from anyone (other traffic on 5060).
void sendDatagram(std::uint16_t port, const Bytes& bytes) {
    const Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(socket.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
}

// Only a datagram that opens with the ping code passes a port.
TEST(PortTestVerdicts, ADatagramOtherThanAPingLeavesThePortFailed) {
    const auto ports = FreeUdpPortRange(2);
    const std::uint16_t tested = ports[0], nowhere = ports[1];
    // While port-test waits: the ping code's bytes in the wrong order, and three of its four.
    MisdirectingServer server([=](std::int32_t port) {
        sendDatagram(static_cast<std::uint16_t>(port), {0x00, 0x01, 0x3B, 0xAB});
        sendDatagram(static_cast<std::uint16_t>(port), {0xAB, 0x3B, 0x01});
        return nowhere;
    });

    const auto ran =
        PortTestRun::against(server.port(), {"--timeout", ShortTimeout, argumentOf(tested)});

    EXPECT_EQ(ran.exitCode, 2) << ran.output << ran.errors;
    EXPECT_THAT(ran.output,
                HasSubstr(argumentOf(tested) + "/udp  failed      no ping within 0.5 s"));
}

// Other bytes that come first do not keep the ping that follows them from passing the port.
TEST(PortTestVerdicts, APingAfterOtherBytesPassesThePort) {
    const auto port = FreeUdpPort();
    MisdirectingServer server([](std::int32_t requested) {
        sendDatagram(static_cast<std::uint16_t>(requested), {0x01, 0x02, 0x03, 0x04});
        return static_cast<std::uint16_t>(requested);
    });

    const auto ran = PortTestRun::against(server.port(), {"--timeout", "3", argumentOf(port)});

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    EXPECT_THAT(linesOf(ran.output),
                ElementsAre(MatchesRegex(passedLine(port)), HasSubstr("1 of 1 port passed.")));
}

TEST(PortTestVerdicts, AServerThatNeverClosesFailsThePortsAtTheTimeoutAndHoldsNothingUp) {
    SilentServer server;
    const auto port = FreeUdpPort();

    const auto ran =
        PortTestRun::against(server.port(), {"--timeout", ShortTimeout, argumentOf(port)});

    EXPECT_EQ(ran.exitCode, 2) << ran.output << ran.errors;
    EXPECT_THAT(ran.output, HasSubstr(argumentOf(port) + "/udp  failed      no ping within 0.5 s"));
    EXPECT_EQ(server.acceptedConnections(), 1);
}

// A server that resets the connection after it was made but before the requests went out (held
// here at the send): the ports fail, and say why.
TEST(PortTestVerdicts, RequestsThatCannotBeSentFailThePortsWithTheReason) {
    ScriptedPeer server(ScriptedPeer::Script::ResetAfterAPause);
    const auto ports = FreeUdpPortRange(2);

    const auto ran = PortTestRun::againstWithSendsHeld(
        server.port(), {"--timeout", ShortTimeout, rangeOf(ports)}, 5 * ScriptedPeer::ResetPause);

    EXPECT_EQ(ran.exitCode, 2) << ran.output << ran.errors;
    const std::string failed =
        "/udp  failed      no ping within 0.5 s; sending the request failed: Connection reset by "
        "peer";
    EXPECT_THAT(linesOf(ran.output),
                ElementsAre(argumentOf(ports[0]) + failed, argumentOf(ports[1]) + failed,
                            HasSubstr("0 of 2 ports passed, 2 failed.")));
}

TEST(PortTestVerdicts, BytesBackThatAreNoRefusalNoticeLeaveTheVerdictToThePings) {
    const std::string reply = "HTTP/1.1 400 Bad Request\r\n\r\n";
    ScriptedPeer server(ScriptedPeer::Script::WriteBack, {reply.begin(), reply.end()}, 4);
    const auto port = FreeUdpPort();

    const auto ran =
        PortTestRun::against(server.port(), {"--timeout", ShortTimeout, argumentOf(port)});

    EXPECT_EQ(ran.exitCode, 2) << ran.output << ran.errors;
    EXPECT_THAT(ran.output, HasSubstr(argumentOf(port) + "/udp  failed"));
    const auto session = server.waitForSession(std::chrono::seconds(10));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->bytes.size(), 4u) << "one request, then the close";
    EXPECT_TRUE(session->endOfStream);
}

// Bytes that begin like a notice but run past a notice's room, the overrun in a second part, are
// no refusal either, however much the second part holds.
TEST(PortTestVerdicts, AReplyThatOverrunsANoticesRoomInASecondPartLeavesTheVerdictToThePings) {
    const std::string reply = "PT-REFUSED " + std::string(4 * MaxRefusalNoticeSize, 'a') + "\n";
    RefusingServer server(reply, MaxRefusalNoticeSize - 1);
    const auto port = FreeUdpPort();

    const auto ran =
        PortTestRun::against(server.port(), {"--timeout", ShortTimeout, argumentOf(port)});

    EXPECT_EQ(ran.exitCode, 2) << ran.output << ran.errors;
    EXPECT_THAT(ran.output, HasSubstr(argumentOf(port) + "/udp  failed      no ping within 0.5 s"));
}

TEST(PortTestVerdicts, APortHeldHereIsBusyHereIsNotAskedForAndTheExitCodeIsOne) {
    ServerProcess server;
    const auto free = FreeUdpPort();
    const UdpSink held("0.0.0.0");

    const auto ran =
        PortTestRun::against(server.tcpPort(), {argumentOf(free), argumentOf(held.port())});

    EXPECT_EQ(ran.exitCode, 1) << ran.output << ran.errors;
    EXPECT_THAT(linesOf(ran.output),
                ElementsAre(MatchesRegex(passedLine(free)),
                            argumentOf(held.port()) +
                                "/udp  busy here   cannot be bound here: Address already in use",
                            HasSubstr("1 of 2 ports passed, 1 busy here.")));
    server.stop();
    EXPECT_EQ(occurrencesOf(server.log(), "requests=1 invalid=0 datagrams=1"), 1u) << server.log();
    EXPECT_EQ(occurrencesOf(server.log(), " closed: "), 1u) << server.log();
}

TEST(PortTestVerdicts, WhenEveryPortIsBusyHereTheServerIsNotAsked) {
    ServerProcess server;
    const UdpSink held("0.0.0.0");

    const auto ran = PortTestRun::against(server.tcpPort(), {argumentOf(held.port())});

    EXPECT_EQ(ran.exitCode, 1) << ran.output << ran.errors;
    EXPECT_THAT(ran.output, HasSubstr("0 of 1 port passed, 1 busy here."));
    server.stop();
    EXPECT_EQ(occurrencesOf(server.log(), " closed: "), 0u) << server.log();
    EXPECT_THAT(server.log(), HasSubstr("stopped: requests=0 "));
}

} // namespace
