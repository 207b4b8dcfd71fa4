// The outcome of a test and the reports people and monitoring read.
#include "DurationText.h"
#include "NagiosReport.h"
#include "TestReport.h"
#include "TextReport.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Checks how a finished list of port results turns into an exit code, a text report for people and
// a one-line status for monitoring, with no socket or server involved. The helpers build results
// and reports in memory, and the tests hand these to the formatting functions and compare the
// returned text, mostly whole, so a changed space or word fails here. The server name and the 3000
// ms timeout set in one helper reappear in the expected strings. The tests share no state and can
// run in any order.
PortResult passed(std::uint16_t port, std::chrono::microseconds time) {
    return {.port = port, .verdict = PortVerdict::Passed, .time = time, .reason = {}};
}

// The time stays zero for a port that did not pass. The reports must not show that zero as a
// measurement: the monitoring line gives U for such a port.
PortResult withVerdict(std::uint16_t port, PortVerdict verdict, std::string reason = "why") {
    return {.port = port, .verdict = verdict, .time = {}, .reason = std::move(reason)};
}

// The values fill the report by position, so they depend on the order of its members. The 3000 ms
// comes back as the upper bound of each port's time, as in udp_5060=0.312ms;;;0;3000.
TestReport reportOf(std::vector<PortResult> ports, std::vector<std::string> reasons = {}) {
    return {"localhost:8585", 3000ms, std::move(ports), std::move(reasons), {}};
}

// The rank of the verdicts is not the order of their codes: 2 beats 3, and 3 beats 1. Taking the
// largest code would turn a failed and an untested port into 3 where 2 is expected. An empty list
// gives 3, so a test without results never counts as a success.
TEST(TestOutcome, AFailedPortOutranksUntestedOnesWhichOutrankBusyOnes) {
    const auto ok = passed(1, 1ms);
    const auto failed = withVerdict(2, PortVerdict::Failed);
    const auto busy = withVerdict(3, PortVerdict::BusyHere);
    const auto untested = withVerdict(4, PortVerdict::NotTested);
    const std::vector<std::pair<std::vector<PortResult>, int>> cases{
        {{ok}, 0},
        {{ok, ok}, 0},
        {{ok, busy}, 1},
        {{busy}, 1},
        {{ok, failed}, 2},
        {{failed, busy}, 2},
        {{failed, untested}, 2},
        {{ok, busy, failed, untested}, 2},
        {{ok, untested}, 3},
        {{busy, untested}, 3},
        {{untested}, 3},
        {{}, 3},
    };
    for (const auto& [ports, code] : cases) {
        EXPECT_EQ(exitCodeOf(reportOf(ports)), code) << ports.size() << " ports";
    }
}

TEST(DurationText, SecondsToTheMillisecondAndMillisecondsToATenthBelowTen) {
    // Zeros at the end are dropped but those inside stay: 1050 ms is 1.05 s and 2007 ms is 2.007
    // s. Whole seconds have no decimal point.
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> seconds{
        {3000ms, "3 s"},    {60000ms, "60 s"},   {100ms, "0.1 s"},
        {500ms, "0.5 s"},   {250ms, "0.25 s"},   {1125ms, "1.125 s"},
        {1050ms, "1.05 s"}, {2007ms, "2.007 s"}, {999ms, "0.999 s"},
    };
    for (const auto& [time, text] : seconds) {
        EXPECT_EQ(secondsText(time), text) << time.count() << " ms";
    }
    // The tenth disappears at exactly 10 ms: 9500 us gives 9.5 ms, 10 ms gives no decimal, and
    // 12300 us gives 12 ms.
    const std::vector<std::pair<std::chrono::microseconds, std::string>> milliseconds{
        {340us, "0.3 ms"},
        {9'500us, "9.5 ms"},
        {10ms, "10 ms"},
        {12'300us, "12 ms"},
    };
    for (const auto& [time, text] : milliseconds) {
        EXPECT_EQ(millisecondsText(time), text) << time.count() << " us";
    }
}

TEST(TextReport, OneAlignedLinePerPort) {
    // The port with its /udp fills 11 characters and the verdict 12, so the last column starts at
    // the same place for port 1 and for port 65535.
    EXPECT_EQ(portLine(passed(5060, 12'300us)), "5060/udp   passed      12 ms");
    EXPECT_EQ(portLine(passed(65535, 340us)), "65535/udp  passed      0.3 ms");
    EXPECT_EQ(portLine(withVerdict(5061, PortVerdict::Failed, "no ping within 3 s")),
              "5061/udp   failed      no ping within 3 s");
    EXPECT_EQ(portLine(withVerdict(1, PortVerdict::BusyHere, "cannot be bound here: in use")),
              "1/udp      busy here   cannot be bound here: in use");
    // Why the test ended is said once, in the summary.
    EXPECT_EQ(portLine(withVerdict(2, PortVerdict::NotTested, "server down")),
              "2/udp      not tested");
}

TEST(TextReport, TheSummaryCountsEachVerdictAndSaysWhyTheTestEndedEarly) {
    // The noun follows the total, not the number passed: 1 of 1 port, but 1 of 4 ports. Verdicts
    // that no port has are left out.
    EXPECT_EQ(summaryLine(reportOf({passed(1, 1ms)})),
              "Server localhost:8585: 1 of 1 port passed.");
    EXPECT_EQ(summaryLine(reportOf({passed(1, 1ms), withVerdict(2, PortVerdict::Failed),
                                    withVerdict(3, PortVerdict::Failed),
                                    withVerdict(4, PortVerdict::BusyHere)})),
              "Server localhost:8585: 1 of 4 ports passed, 2 failed, 1 busy here.");
    EXPECT_EQ(summaryLine(reportOf({withVerdict(1, PortVerdict::NotTested)},
                                   {"Could not connect to the test server."})),
              "Server localhost:8585: 0 of 1 port passed, 1 not tested. Could not connect to the "
              "test server.");
    // A wait the server asked for is no reason to show when every run was made.
    EXPECT_EQ(summaryLine(reportOf({passed(1, 1ms)}, {"Waiting 2 s, then going on."})),
              "Server localhost:8585: 1 of 1 port passed.");
}

TEST(NagiosReport, TheStateMatchesTheExitCodeAndEveryPortHasItsTime) {
    // Here the counts stay in the performance data even when zero, each with the number of ports
    // as its maximum. Times keep three decimals, so 312 us is 0.312ms.
    EXPECT_EQ(nagiosLine(reportOf({passed(5060, 312us), passed(5062, 12ms)})),
              "PORT-TEST OK - 2 of 2 UDP ports passed | passed=2;;;0;2 failed=0;;;0;2 "
              "busy_here=0;;;0;2 not_tested=0;;;0;2 udp_5060=0.312ms;;;0;3000 "
              "udp_5062=12.000ms;;;0;3000\n");
    EXPECT_EQ(nagiosLine(reportOf({passed(5060, 1ms), withVerdict(5061, PortVerdict::Failed),
                                   withVerdict(5062, PortVerdict::BusyHere)})),
              "PORT-TEST CRITICAL - 1 of 3 UDP ports passed, 1 failed (5061), 1 busy here (5062) "
              "| passed=1;;;0;3 failed=1;;;0;3 busy_here=1;;;0;3 not_tested=0;;;0;3 "
              "udp_5060=1.000ms;;;0;3000 udp_5061=U;;;0;3000 udp_5062=U;;;0;3000\n");
    // The first 20 characters end just after the dash, so this case checks the state alone.
    EXPECT_EQ(nagiosLine(reportOf({passed(5060, 1ms), withVerdict(5062, PortVerdict::BusyHere)}))
                  .substr(0, 20),
              "PORT-TEST WARNING - ");
    // A wait the server asked for is no news when every run was made.
    EXPECT_EQ(nagiosLine(reportOf({passed(5060, 1ms)}, {"Waiting 2 s, then going on."})),
              "PORT-TEST OK - 1 of 1 UDP ports passed | passed=1;;;0;1 failed=0;;;0;1 "
              "busy_here=0;;;0;1 not_tested=0;;;0;1 udp_5060=1.000ms;;;0;3000\n");
}

// One line, whatever a peer or the command line put in the reason; a test that could not start
// has no performance data; an interrupted one is UNKNOWN, with the ports it had.
TEST(NagiosReport, AStatusLineStaysOneLineAndAnInterruptedTestIsUnknown) {
    // The line break and the escape character come out as visible text, a backslash followed by n
    // or x1B.
    EXPECT_EQ(nagiosLine(reportOf({withVerdict(5060, PortVerdict::NotTested)},
                                  {"Could not find the test server a\nb\x1b: no."})),
              "PORT-TEST UNKNOWN - 0 of 1 UDP ports passed: Could not find the test server "
              "a\\nb\\x1B: no. | passed=0;;;0;1 failed=0;;;0;1 busy_here=0;;;0;1 "
              "not_tested=1;;;0;1 udp_5060=U;;;0;3000\n");
    // With no ports the count is left out too, and the reason directly follows the state.
    EXPECT_EQ(nagiosLine(reportOf({}, {"Bad command line: 'x|y' is not a port"})),
              "PORT-TEST UNKNOWN - Bad command line: 'x/y' is not a port\n");

    // The failed port alone would make this CRITICAL; the interruption takes precedence, while the
    // counts and times are still reported.
    TestReport interrupted = reportOf({passed(5060, 1ms), withVerdict(5061, PortVerdict::Failed)},
                                      {"Interrupted by SIGTERM."});
    interrupted.interruptedBy = 15;
    EXPECT_EQ(nagiosLine(interrupted),
              "PORT-TEST UNKNOWN - 1 of 2 UDP ports passed, 1 failed (5061): Interrupted by "
              "SIGTERM. | passed=1;;;0;2 failed=1;;;0;2 busy_here=0;;;0;2 not_tested=0;;;0;2 "
              "udp_5060=1.000ms;;;0;3000 udp_5061=U;;;0;3000\n");
    // The two exit codes part ways here: monitoring gets 3 for UNKNOWN, while the plain one is 128
    // + 15 = 143.
    EXPECT_EQ(nagiosExitCode(interrupted), 3);
    EXPECT_EQ(exitCodeOf(interrupted), 128 + 15) << "as a shell shows a program the signal ended";
    EXPECT_EQ(nagiosExitCode(reportOf({withVerdict(5061, PortVerdict::Failed)})), 2);
}

// A bar starts the performance data, so one inside a reason would cut the message short. It
// becomes a slash, leaving a single bar in the line.
TEST(NagiosReport, AnUnknownStateSaysWhyAndKeepsTheBarForThePerformanceData) {
    const std::string line =
        nagiosLine(reportOf({withVerdict(5060, PortVerdict::NotTested)},
                            {"Could not find the test server a|b: Host not found."}));
    EXPECT_EQ(line, "PORT-TEST UNKNOWN - 0 of 1 UDP ports passed: Could not find the test server "
                    "a/b: Host not found. | passed=0;;;0;1 failed=0;;;0;1 busy_here=0;;;0;1 "
                    "not_tested=1;;;0;1 udp_5060=U;;;0;3000\n");
}

} // namespace
