// A long port-test: it says first how long it takes at the server's limits, shows how far it is
// on a terminal, and lets runs wait for their pings side by side, within the server's limits.
#include "HoldingServer.h"
#include "PortTestProcess.h"

#include "LoopbackPorts.h"
#include "ProgramRun.h"
#include "ServerProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr auto EventLimit = 30s;

// A whole test of `ports` against the server on `tcpPort`, its standard error on a terminal.
auto finishOnATerminal(std::uint16_t tcpPort, const std::vector<std::uint16_t>& ports,
                       PortTestProcess::Errors errors = PortTestProcess::Errors::Terminal) {
    PortTestProcess program({"--server", "127.0.0.1:" + std::to_string(tcpPort), rangeOf(ports)},
                            errors);
    return program.finish();
}

// Eleven runs: the server's default burst of ten, and one more, two seconds later.
TEST(PortTestPace, ATestLongerThanTheServersBurstSaysFirstHowLongItTakesAndIsNeverRefused) {
    ServerProcess server;
    const auto ports = FreeUdpPortRange(44);

    const auto ran = PortTestRun::against(server.tcpPort(), {rangeOf(ports)});

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    EXPECT_THAT(ran.output, HasSubstr("44 of 44 ports passed."));
    EXPECT_EQ(ran.errors, "port-test: Testing 44 ports in 11 runs takes up to about 6 s at the "
                          "test server's default limits: 4 ports a run, 10 runs at once, then 30 "
                          "a minute.\n");
    server.stop();
    EXPECT_EQ(occurrencesOf(server.log(), "requests=4 invalid=0 datagrams=4"), 11u);
    EXPECT_THAT(server.log(), HasSubstr("refused: too many test runs from this address=0,"));
    EXPECT_THAT(server.log(), HasSubstr("refused: too many connections from this address=0,"));
}

TEST(PortTestPace, OnATerminalALineShowsHowFarTheTestIsAndGoesAtTheEnd) {
    ServerProcess server;
    const auto ports = FreeUdpPortRange(12);

    const auto ran = finishOnATerminal(server.tcpPort(), ports);

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    EXPECT_EQ(linesOf(ran.output).size(), 13u) << "the report itself is as on a pipe";
    EXPECT_THAT(ran.errors, StartsWith("\r\033[Kport-test: 0 of 12 ports tested, 0 passed, 0 "
                                       "failed; up to about 3 s left"));
    EXPECT_THAT(ran.errors, HasSubstr("\r\033[Kport-test: 4 of 12 ports tested, 4 passed, 0 "
                                      "failed; up to about "));
    EXPECT_THAT(ran.errors, EndsWith("port-test: 12 of 12 ports tested, 12 passed, 0 failed; up "
                                     "to about 0 s left\r\033[K"));
}

// Where the report shares the terminal, each port's line takes the progress line's place.
TEST(PortTestPace, OnATerminalItSharesWithTheReportEachPortGoesOnALineOfItsOwn) {
    ServerProcess server;
    const auto ports = FreeUdpPortRange(8);

    const auto ran =
        finishOnATerminal(server.tcpPort(), ports, PortTestProcess::Errors::TerminalWithOutput);

    EXPECT_EQ(ran.exitCode, 0) << ran.errors;
    for (const auto port : ports) {
        EXPECT_THAT(ran.errors, HasSubstr(" left\r\033[K" + argumentOf(port) + "/udp"));
    }
}

// A note, such as a refusal's wait, goes on a line of its own: the progress line goes first.
TEST(PortTestPace, OnATerminalANoteTakesTheProgressLinesPlace) {
    ServerProcess server({"--burst", "1"});
    const auto ports = FreeUdpPortRange(12);

    const auto ran = finishOnATerminal(server.tcpPort(), ports);

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    EXPECT_THAT(ran.errors, HasSubstr(" left\r\033[Kport-test: The test server did not run the "
                                      "test: it is busy with too many tests from your address."));
}

// The server closes the first connection, as a served run's, and holds the others: while they
// are open, no more than four are made, and runs do not wait for each other's pings.
TEST(PortTestPace, RunsWaitForTheirPingsSideBySideWithAtMostFourConnectionsOpen) {
    HoldingServer server;
    const auto ports = FreeUdpPortRange(40);
    PortTestProcess program({"--server", "127.0.0.1:" + std::to_string(server.port()), "--timeout",
                             "60", rangeOf(ports)});
    const auto started = std::chrono::steady_clock::now();
    while (server.acceptedConnections() < 5 &&
           std::chrono::steady_clock::now() - started < EventLimit) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server.acceptedConnections(), 5) << "the first run and four beside it";
    // A sixth would come at once; a slow machine can only let this pass, never fail it.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.acceptedConnections(), 5);

    program.signal(SIGTERM);
    const auto ran = program.finish();
    EXPECT_EQ(ran.exitCode, 128 + SIGTERM);
    EXPECT_THAT(ran.output, EndsWith(": 0 of 40 ports passed, 40 not tested. Interrupted by "
                                     "SIGTERM.\n"));
}

// A run ends as soon as its last port has passed, not at its timeout.
TEST(PortTestPace, ARunEndsOnceEveryPortHasPassed) {
    ServerProcess server;
    const auto ports = FreeUdpPortRange(2);
    const auto started = std::chrono::steady_clock::now();

    const auto ran = PortTestRun::against(server.tcpPort(), {"--timeout", "60", rangeOf(ports)});

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "long before the timeout";
}

// With few descriptors, fewer runs go at once, and a run that has ended holds none: twelve runs
// within a limit that holds a few.
TEST(PortTestPace, ATestWithFewDescriptorsGoesOnToItsEndAndHoldsNoneOfARunThatEnded) {
    ServerProcess server;
    const auto ports = FreeUdpPortRange(48);

    const auto ran =
        ProgramRun::run({"prlimit", "--nofile=24", PortTestRun::path(), "--server",
                         "127.0.0.1:" + std::to_string(server.tcpPort()), rangeOf(ports)},
                        {}, 60s);

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    EXPECT_THAT(ran.output, HasSubstr("48 of 48 ports passed."));
}

} // namespace
