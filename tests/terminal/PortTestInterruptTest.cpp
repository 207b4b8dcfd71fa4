// port-test ended by SIGINT, SIGTERM or SIGHUP: in every report form it says so, with the ports
// it had, and ends as the signal asks (a monitoring plugin with its UNKNOWN state).
#include "HoldingServer.h"
#include "PortTestProcess.h"

#include "LoopbackPorts.h"
#include "ServerProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <thread>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Far longer than the program needs to reach what a test waits for, however loaded the machine.
constexpr auto EventLimit = 30s;

struct Interrupt {
    int signal;
    std::string name;
    std::string form; // the report form's option, or none for the text
};

// The first run passes its four ports; the server then asks the second to wait a minute, and the
// signal comes while port-test waits.
TEST(PortTestInterrupt, ASignalDuringAWaitEndsTheTestWithThePortsItHadInEveryForm) {
    std::vector<Interrupt> cases;
    for (const auto& [signal, name] : std::vector<std::pair<int, std::string>>{
             {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        for (const std::string form : {"", "--json", "--nagios"}) {
            cases.push_back({signal, name, form});
        }
    }
    for (const Interrupt& interrupt : cases) {
        SCOPED_TRACE(interrupt.name + " " + interrupt.form);
        ServerProcess server({"--burst", "1", "--runs-per-minute", "1"});
        const auto ports = FreeUdpPortRange(5);
        std::vector<std::string> arguments{"--server",
                                           "127.0.0.1:" + std::to_string(server.tcpPort())};
        if (!interrupt.form.empty()) {
            arguments.push_back(interrupt.form);
        }
        arguments.push_back(rangeOf(ports));
        PortTestProcess program(arguments);
        ASSERT_TRUE(program.waitForErrors("Waiting 60 s, then going on.\n", EventLimit));
        if (interrupt.form.empty()) {
            EXPECT_TRUE(program.waitForOutput(argumentOf(ports[3]) + "/udp", EventLimit))
                << "people see each port as its run ends, not only at the test's end";
        }

        program.signal(interrupt.signal);
        const auto ran = program.finish();

        const std::string why = "Interrupted by " + interrupt.name + ".";
        const std::string last = argumentOf(ports.back());
        if (interrupt.form.empty()) {
            EXPECT_EQ(ran.exitCode, 128 + interrupt.signal) << "as the shell sees it";
            EXPECT_EQ(program.endSignal(), interrupt.signal) << "so a script's loop stops too";
            const auto lines = linesOf(ran.output);
            ASSERT_EQ(lines.size(), 6u) << ran.output;
            EXPECT_THAT(lines[3], MatchesRegex(argumentOf(ports[3]) + "/udp +passed .*"));
            EXPECT_EQ(lines[4], last + "/udp  not tested");
            EXPECT_THAT(lines[5], EndsWith(": 4 of 5 ports passed, 1 not tested. " + why));
        } else if (interrupt.form == "--json") {
            EXPECT_EQ(ran.exitCode, 128 + interrupt.signal);
            const Json report = Json::parse(ran.output);
            EXPECT_EQ(report["outcome"], "interrupted");
            EXPECT_EQ(report["exitCode"], 128 + interrupt.signal);
            EXPECT_EQ(report["passed"], 4);
            EXPECT_EQ(report["notTested"], 1);
            EXPECT_EQ(report["ports"][4]["reason"], why);
            EXPECT_EQ(report["reasons"].back(), why);
        } else {
            EXPECT_EQ(ran.exitCode, 3);
            EXPECT_THAT(ran.output,
                        MatchesRegex("PORT-TEST UNKNOWN - 4 of 5 UDP ports passed: " + why +
                                     " \\| passed=4;;;0;5 .* udp_" + last + "=U;;;0;3000\n"));
        }
    }
}

// Runs that wait for their pings end at once, their ports not tested: the signal does not wait
// for the timeout.
TEST(PortTestInterrupt, ASignalWhileRunsWaitForTheirPingsEndsThemAtOnce) {
    HoldingServer server;
    const auto ports = FreeUdpPortRange(8);
    PortTestProcess program({"--server", "127.0.0.1:" + std::to_string(server.port()), "--timeout",
                             "60", rangeOf(ports)});
    const auto started = std::chrono::steady_clock::now();
    while (server.acceptedConnections() < 2 &&
           std::chrono::steady_clock::now() - started < EventLimit) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server.acceptedConnections(), 2);

    program.signal(SIGINT);
    const auto ran = program.finish();

    EXPECT_EQ(ran.exitCode, 128 + SIGINT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "ended before the timeout";
    EXPECT_THAT(ran.output, EndsWith(": 0 of 8 ports passed, 8 not tested. Interrupted by "
                                     "SIGINT.\n"));
    EXPECT_EQ(ran.errors, "");
}

// A program stuck writing its report to a reader that has stalled ends at the signal's second
// coming, by that signal.
TEST(PortTestInterrupt, TheSameSignalAgainEndsAProgramStuckWritingItsReport) {
    HoldingServer server;
    const auto ports = FreeUdpPortRange(20);
    const std::string range = argumentOf(ports.front()) + "-" + argumentOf(ports.front() + 999);
    PortTestProcess program(
        {"--server", "127.0.0.1:" + std::to_string(server.port()), "--timeout", "60", range},
        PortTestProcess::Errors::Pipe, PortTestProcess::Output::Stalled);
    const auto started = std::chrono::steady_clock::now();
    while (server.acceptedConnections() < 2 &&
           std::chrono::steady_clock::now() - started < EventLimit) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(server.acceptedConnections(), 2) << "runs wait for their pings";

    program.signal(SIGINT);
    ASSERT_TRUE(program.waitForStalledOutput(EventLimit)) << "its report has begun";
    program.signal(SIGINT);
    program.finish();

    EXPECT_EQ(program.endSignal(), SIGINT);
}

} // namespace
