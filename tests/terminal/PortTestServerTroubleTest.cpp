// port-test when the test could not be made: no server there, a host that does not resolve, and
// refusals, real and scripted: a refusal with a retry time is waited out once, a second one ends
// the test.
#include "PortTestProgram.h"

#include "FullAcceptQueue.h"
#include "LoopbackPorts.h"
#include "RefusingServer.h"
#include "ServerProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(PortTestServerTrouble, NoServerListeningLeavesThePortsNotTestedAndTheExitCodeIsThree) {
    const ClosedTcpPort closed;
    const auto ports = FreeUdpPortRange(5);

    const auto ran = PortTestRun::against(closed.port(), {rangeOf(ports)});

    EXPECT_EQ(ran.exitCode, 3) << ran.output << ran.errors;
    const auto lines = linesOf(ran.output);
    ASSERT_EQ(lines.size(), 6u) << ran.output;
    for (std::size_t index = 0; index < ports.size(); ++index) {
        EXPECT_EQ(lines[index], argumentOf(ports[index]) + "/udp  not tested");
    }
    const std::string server = "127.0.0.1:" + std::to_string(closed.port());
    EXPECT_EQ(lines.back(), "Server " + server +
                                ": 0 of 5 ports passed, 5 not tested. Could not "
                                "connect to the test server at " +
                                server + " (127.0.0.1): Connection refused.");
}

// A server whose system never completes the handshake (its queue of connections stays full): the
// test ends at the connect limit, with the runs after the first not made.
TEST(PortTestServerTrouble, AServerThatNeverCompletesTheHandshakeEndsTheTestAtTheConnectLimit) {
    const FullAcceptQueue server;
    const auto ports = FreeUdpPortRange(5);

    const auto ran = PortTestRun::against(server.port(), {rangeOf(ports)});

    EXPECT_EQ(ran.exitCode, 3) << ran.output << ran.errors;
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_THAT(ran.output, EndsWith("0 of 5 ports passed, 5 not tested. Could not connect to the "
                                     "test server at " +
                                     address + " (127.0.0.1): no answer within 10 s.\n"));
}

TEST(PortTestServerTrouble, AHostThatDoesNotResolveIsSaidAndTheExitCodeIsThree) {
    // A label longer than 63 characters cannot be put in a DNS query, so the lookup fails on this
    // machine without sending anything.
    const std::string host = std::string(64, 'a') + ".invalid";

    const auto ran = PortTestRun::run({"--server", host, argumentOf(FreeUdpPort())});

    EXPECT_EQ(ran.exitCode, 3) << ran.output << ran.errors;
    EXPECT_THAT(ran.output,
                HasSubstr("1 not tested. Could not find the test server " + host + ": "));
}

TEST(PortTestServerTrouble, ARealServerThatRefusesARunWithARetryIsWaitedOnceAndTheTestGoesOn) {
    // One run at once, then one every two seconds. Once the first run is served, the other two
    // go side by side, and both are refused: the wait is told once, and each is made again.
    ServerProcess server({"--burst", "1"});
    const auto ports = FreeUdpPortRange(12);

    const auto ran = PortTestRun::against(server.tcpPort(), {rangeOf(ports)});

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    EXPECT_THAT(ran.output, HasSubstr("12 of 12 ports passed."));
    EXPECT_THAT(ran.errors,
                StartsWith("port-test: The test server did not run the test: it is "
                           "busy with too many tests from your address. Try again in "));
    EXPECT_THAT(ran.errors, EndsWith(" s, then going on.\n"));
    EXPECT_EQ(occurrencesOf(ran.errors, "\n"), 1u) << ran.errors;
    server.stop();
    EXPECT_EQ(occurrencesOf(server.log(), "requests=4 invalid=0 datagrams=4"), 3u) << server.log();
    EXPECT_THAT(server.log(),
                HasSubstr("refused 2 connections from 127.0.0.1: too many test runs"));
}

struct Refusal {
    std::string notice;
    int connections;           // how many runs the test makes before it gives up
    std::string waitNote;      // on stderr, when it waits
    std::string why;           // the summary's reason
    std::size_t firstPart = 0; // when the notice comes in two parts: the first one's size
};

TEST(PortTestServerTrouble, ASecondRefusalOrOneWithoutAUsableTimeEndsTheTest) {
    const std::vector<Refusal> cases{
        {"PT-REFUSED rate-limit 1\n", 2,
         "port-test: The test server did not run the test: it is busy with too many tests from "
         "your address. Try again in 1 second. Waiting 1 s, then going on.\n",
         "The test server did not run the test: it is busy with too many tests from your "
         "address. Try again in 1 second."},
        {"PT-REFUSED total-limit\n", 1, "",
         "The test server did not run the test: it is busy with too many tests at once. Try "
         "again in a few seconds."},
        {"PT-REFUSED rate-limit 61\n", 1, "", "Try again in 61 seconds."},
        // Cut inside the reason: the first part alone is a notice not yet complete.
        {"PT-REFUSED rate-limit 1\n", 2, "Try again in 1 second. Waiting 1 s",
         "The test server did not run the test: it is busy with too many tests from your "
         "address. Try again in 1 second.",
         15},
        {"PT-REFUSED a-later-reason 1 more\n", 2, "Try again in 1 second. Waiting 1 s",
         "The test server did not run the test. Try again in 1 second."},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.notice + (refusal.firstPart > 0 ? "in two parts" : ""));
        RefusingServer server(refusal.notice, refusal.firstPart);
        const auto ports = FreeUdpPortRange(6);

        // The longest wait for pings: a refusal ends its run at once, not when that wait is up.
        const auto ran = PortTestRun::against(server.port(), {"--timeout", "60", rangeOf(ports)});

        EXPECT_EQ(ran.exitCode, 3) << ran.output << ran.errors;
        EXPECT_EQ(server.refusedConnections(), refusal.connections);
        if (refusal.waitNote.empty()) {
            EXPECT_EQ(ran.errors, "");
        } else {
            EXPECT_THAT(ran.errors, HasSubstr(refusal.waitNote));
        }
        EXPECT_THAT(ran.output, HasSubstr("0 of 6 ports passed, 6 not tested. "));
        EXPECT_THAT(ran.output, EndsWith(refusal.why + "\n"));
    }
}

} // namespace
