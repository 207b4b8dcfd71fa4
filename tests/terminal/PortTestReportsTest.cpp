// port-test's reports for scripts and monitoring, its quiet form, and its command line as a user
// meets it: --json read back by a JSON parser, --nagios, --quiet, --help, --version, bad
// arguments.
#include "PortTestProgram.h"

#include "BuildSettings.h"
#include "LoopbackPorts.h"
#include "MisdirectingServer.h"
#include "RefusingServer.h"
#include "ServerProcess.h"
#include "UdpSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using Json = nlohmann::json;

// Brings about a passed, a failed and a busy port in one run, so that each verdict's fields can be
// compared side by side.
TEST(PortTestReports, JsonGivesTheServerEachPortsVerdictTimeAndReasonAndTheOutcome) {
    const auto ports = FreeUdpPortRange(3);
    const std::uint16_t answered = ports[0], unanswered = ports[1], nowhere = ports[2];
    // Only `answered` is mapped to itself. `unanswered` is mapped to `nowhere`, a port that is not
    // among the arguments, so no ping reaches it and it fails at the timeout.
    MisdirectingServer server(
        [=](std::int32_t port) { return port == answered ? answered : nowhere; });
    // Holds its port on all addresses for the whole test, so port-test cannot bind it.
    const UdpSink held("0.0.0.0");

    const auto ran =
        PortTestRun::against(server.port(), {"--json", "--timeout", "0.5", argumentOf(answered),
                                             argumentOf(unanswered), argumentOf(held.port())});

    // A failed port outweighs a busy one: with busy and passed ports alone the exit code is 1.
    EXPECT_EQ(ran.exitCode, 2) << ran.output << ran.errors;
    const Json report = Json::parse(ran.output);
    EXPECT_EQ(report["server"], "127.0.0.1:" + std::to_string(server.port()));
    // 0.5 s on the command line is 500 ms in the report.
    EXPECT_EQ(report["timeoutMs"], 500);
    EXPECT_EQ(report["outcome"], "failed");
    EXPECT_EQ(report["exitCode"], 2);
    EXPECT_EQ(report["passed"], 1);
    EXPECT_EQ(report["failed"], 1);
    EXPECT_EQ(report["busyHere"], 1);
    EXPECT_EQ(report["notTested"], 0);
    // Stays empty although two ports did not pass: their reasons stand in their own entries, and
    // this list is for why a test could not be made.
    EXPECT_EQ(report["reasons"], Json::array());
    const Json& results = report["ports"];
    // Ends the test here on a wrong size, as the entries are read by index below. They come in the
    // order of the arguments.
    ASSERT_EQ(results.size(), 3u) << ran.output;

    EXPECT_EQ(results[0]["port"], answered);
    EXPECT_EQ(results[0]["protocol"], "udp");
    EXPECT_EQ(results[0]["verdict"], "passed");
    ASSERT_TRUE(results[0]["timeMs"].is_number()) << ran.output;
    // A pass is a ping that arrived before the timeout.
    EXPECT_GE(results[0]["timeMs"].get<double>(), 0.0);
    EXPECT_LE(results[0]["timeMs"].get<double>(), 500.0);
    EXPECT_TRUE(results[0]["reason"].is_null());

    EXPECT_EQ(results[1]["port"], unanswered);
    EXPECT_EQ(results[1]["verdict"], "failed");
    // There is no ping to time, so the field is null and not 0, which would read as a very fast
    // one.
    EXPECT_TRUE(results[1]["timeMs"].is_null());
    EXPECT_EQ(results[1]["reason"], "no ping within 0.5 s");

    EXPECT_EQ(results[2]["port"], held.port());
    EXPECT_EQ(results[2]["verdict"], "busy-here");
    EXPECT_EQ(results[2]["reason"], "cannot be bound here: Address already in use");
}

TEST(PortTestReports, JsonSaysWhyATestCouldNotBeMadeAndWhatItWaitedFor) {
    // The number in the refusal is the wait in seconds, which returns below as "Try again in 1
    // second".
    RefusingServer server("PT-REFUSED rate-limit 1\n");
    const auto port = FreeUdpPort();

    const auto ran = PortTestRun::against(server.port(), {"--json", argumentOf(port)});

    EXPECT_EQ(ran.exitCode, 3) << ran.output << ran.errors;
    const Json report = Json::parse(ran.output);
    EXPECT_EQ(report["outcome"], "could-not-test");
    EXPECT_EQ(report["exitCode"], 3);
    EXPECT_EQ(report["notTested"], 1);
    const std::string refusal = "The test server did not run the test: it is busy with too many "
                                "tests from your address. Try again in 1 second.";
    // Two refusals: after the first the program waits and tries again, and the second is final.
    // The port's own reason is the final one, without the note about waiting.
    EXPECT_EQ(report["reasons"], Json::array({refusal + " Waiting 1 s, then going on.", refusal}));
    EXPECT_EQ(report["ports"][0]["verdict"], "not-tested");
    EXPECT_EQ(report["ports"][0]["reason"], refusal);
}

TEST(PortTestReports, NagiosPrintsOneStatusLineWithPerformanceData) {
    ServerProcess server;
    const auto ports = FreeUdpPortRange(2);

    const auto ran = PortTestRun::against(server.tcpPort(),
                                          {"--nagios", argumentOf(ports[0]), argumentOf(ports[1])});

    EXPECT_EQ(ran.exitCode, 0) << ran.output << ran.errors;
    // One port's time as performance data, with exactly three decimals. The empty fields are the
    // warning and critical thresholds, and 0 and 3000 the least and greatest value.
    const auto time = [](std::uint16_t port) {
        return " udp_" + argumentOf(port) + "=[0-9]+\\.[0-9]{3}ms;;;0;3000";
    };
    // The whole output has to match, so a second line would fail. The bar before the performance
    // data is escaped, as it would otherwise mean "or" in the pattern.
    EXPECT_THAT(ran.output,
                MatchesRegex("PORT-TEST OK - 2 of 2 UDP ports passed \\| passed=2;;;0;2 "
                             "failed=0;;;0;2 busy_here=0;;;0;2 not_tested=0;;;0;2" +
                             time(ports[0]) + time(ports[1]) + "\n"));
}

TEST(PortTestReports, QuietPrintsNothingAndTheExitCodeStillTells) {
    ServerProcess server;
    const UdpSink held("0.0.0.0");
    // The free port passes and the held one is busy, which gives 1 with nothing printed.
    const auto busy = PortTestRun::against(
        server.tcpPort(), {"--quiet", argumentOf(FreeUdpPort()), argumentOf(held.port())});
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_EQ(busy.output, "");
    EXPECT_EQ(busy.errors, "");

    RefusingServer refusing("PT-REFUSED rate-limit 1\n");
    // The short form of the option, against a server that refuses, so the run also goes through
    // the wait that is otherwise told on stderr.
    const auto refused = PortTestRun::against(refusing.port(), {"-q", argumentOf(FreeUdpPort())});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors, "") << "not even the wait is told";
}

// As in "port-test 10000-10999 | head": the reader goes, the test goes on, and the exit code
// still tells.
TEST(PortTestReports, AReaderOfTheReportThatHasGoneLeavesTheTestToItsEnd) {
    // With no server to connect to, the run ends as one that could not be made. Exit code 3 then
    // shows that writing to the closed output neither ended the program with SIGPIPE nor changed
    // its result.
    const ClosedTcpPort closed;

    const auto ran = PortTestRun::againstWithoutReader(closed.port(), {argumentOf(FreeUdpPort())});

    EXPECT_EQ(ran.exitCode, 3) << ran.errors;
    EXPECT_EQ(ran.errors, "");
}

TEST(PortTestReports, ABadCommandLineSaysWhatIsWrongAndExitsWithThree) {
    // The first case is a call with no arguments at all. The others are a port above 65535, a
    // range that runs backwards, an IPv6 server, a timeout of zero, two forms that exclude each
    // other, and an unknown option.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"70000"},
        {"5062-5060"},
        {"--server", "[::1]:8585", "5060"},
        {"--timeout", "0", "5060"},
        {"--json", "--quiet", "5060"},
        {"--no-such-option", "5060"},
    };
    for (const auto& arguments : cases) {
        const auto ran = PortTestRun::run(arguments);
        EXPECT_EQ(ran.exitCode, 3) << ::testing::PrintToString(arguments);
        // What is wrong goes to stderr alone, so a reader of the report gets nothing when no form
        // for machines was asked for.
        EXPECT_EQ(ran.output, "");
        EXPECT_THAT(ran.errors, StartsWith("port-test: "));
        EXPECT_THAT(ran.errors, HasSubstr("\nTry 'port-test --help'.\n"));
    }
}

// A monitor reads one status line and a script one object, whatever was wrong: the reason is in
// them as on stderr, and a line feed from the command line stays in its one line.
TEST(PortTestReports, ABadCommandLineStillGivesAMonitorItsStatusLineAndAScriptItsObject) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // The arguments hold a real line feed, while the expected reasons hold a backslash and an "n".
    // Reasons are compared by their beginning, so the words that follow may differ.
    const std::vector<Case> cases{
        {{"--nagios", "70000"}, "Bad command line: '70000' is not a UDP port or range"},
        {{"--nagios", "--timeout", "soon", "5060"}, "Bad command line: 'soon' is not a timeout"},
        {{"--json", "--nagios", "5060"}, "Bad command line: --json excludes --nagios"},
        {{"--nagios", "--server", "ports.example\nnet", "5060"},
         "Bad command line: 'ports.example\\nnet' is not a server"},
        {{"--json", "--no-such-option", "5060"}, "Bad command line: The following argument"},
        {{"--json", "--server", "a\nb", "5060"}, "Bad command line: 'a\\nb' is not a server"},
    };
    for (const auto& [arguments, reason] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto ran = PortTestRun::run(arguments);
        EXPECT_EQ(ran.exitCode, 3);
        EXPECT_THAT(ran.errors, StartsWith("port-test: "));
        // A monitor's form wins over a script's.
        if (std::find(arguments.begin(), arguments.end(), "--nagios") != arguments.end()) {
            EXPECT_THAT(ran.output, StartsWith("PORT-TEST UNKNOWN - " + reason));
            // Together with the ending below, this proves one whole line: a line feed passed on
            // from the server's name would make it two.
            EXPECT_EQ(occurrencesOf(ran.output, "\n"), 1u) << ran.output;
            EXPECT_THAT(ran.output, ::testing::EndsWith("\n"));
        } else {
            const Json report = Json::parse(ran.output);
            EXPECT_EQ(report["outcome"], "could-not-test");
            EXPECT_EQ(report["exitCode"], 3);
            // Empty even where 5060 was given: the command line is refused before a port has an
            // entry.
            EXPECT_EQ(report["ports"], Json::array());
            // Checked before the first reason is read by index.
            ASSERT_EQ(report["reasons"].size(), 1u);
            EXPECT_THAT(report["reasons"][0].get<std::string>(), StartsWith(reason));
        }
    }
}

TEST(PortTestReports, HelpAndVersionExitWithZero) {
    const auto help = PortTestRun::run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.output, HasSubstr("Usage: port-test [OPTIONS]"));
    // The text is wrapped to the terminal's columns: a line may break anywhere between words.
    std::string words;
    // Takes the text apart at any white space and joins the words with single blanks, so a phrase
    // is found wherever its line was broken.
    std::istringstream text(help.output);
    for (std::string word; text >> word;) {
        words += word + " ";
    }
    // Compared with the build's own setting, so the test holds for whatever default host the
    // program was built with.
    EXPECT_THAT(words,
                HasSubstr("default " + std::string(BuildSettings::TestServerHost) + ":8585"));

    const auto version = PortTestRun::run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Compared as a whole, since a script may read the version from it: no other line may come
    // with it.
    EXPECT_EQ(version.output, "port-test " + std::string(BuildSettings::Version) + "\n");
}

} // namespace
