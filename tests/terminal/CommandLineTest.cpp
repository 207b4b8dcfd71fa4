// What port-test reads from its command line: ports and ranges, the server, the timeout and the
// report form, and the message for each thing it cannot read.
#include "PortList.h"
#include "PortTestOptions.h"
#include "ServerAddress.h"
#include "UsageError.h"

#include "BuildSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using Arguments = std::vector<std::string>;
using Ports = std::vector<std::uint16_t>;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// One row of the table below: the arguments as given, and the ports they must yield in that exact
// order.
struct PortsCase {
    Arguments arguments;
    Ports ports;
};

// Vectors compare element by element, so order and repeats both count. {"5061", "5060-5062",
// "5060"} must give 5061, 5060, 5062: the range adds only the two ports not yet named, and the
// last argument adds none. "7-7" is a range of one port, and a leading zero as in "05060" is still
// read as decimal.
TEST(PortList, ReadsPortsAndRangesEachPortOnceInTheOrderFirstNamed) {
    const std::vector<PortsCase> cases{
        {{"5060"}, {5060}},
        {{"1"}, {1}},
        {{"65535"}, {65535}},
        {{"10000-10002"}, {10000, 10001, 10002}},
        {{"7-7"}, {7}},
        {{"65534-65535"}, {65534, 65535}},
        {{"5060", "10000-10001"}, {5060, 10000, 10001}},
        {{"5061", "5060-5062", "5060"}, {5061, 5060, 5062}},
        {{"05060"}, {5060}},
    };
    for (const auto& [arguments, ports] : cases) {
        EXPECT_EQ(parsePortList(arguments), ports) << ::testing::PrintToString(arguments);
    }
}

// 65535 is the largest std::uint16_t, so expanding this range with a counter of that type and a <=
// test would wrap to 0 and never end. The "5060" after the range must add nothing, which keeps the
// size at 65535.
TEST(PortList, TheWholeRangeIsEveryPortOnce) {
    const Ports all = parsePortList({"1-65535", "5060"});
    // This has to be an ASSERT: front() and back() on an empty vector are undefined, so the test
    // must stop here if the size is wrong.
    ASSERT_EQ(all.size(), 65535u);
    EXPECT_EQ(all.front(), 1);
    EXPECT_EQ(all.back(), 65535);
}

// The list covers numbers just outside 1 to 65535, one too large for 64 bits, signs and blanks
// that the standard number readers would let through, hexadecimal and other number forms, ranges
// with an end missing or a third part, and ranges with only one end out of bounds.
TEST(PortList, RefusesWhatIsNotAPortOrRangeAndQuotesIt) {
    const std::vector<std::string> bad{"0",
                                       "65536",
                                       "99999999999999999999",
                                       "-5",
                                       "+5060",
                                       " 5060",
                                       "5060 ",
                                       "$13C4",
                                       "0x13C4",
                                       "abc",
                                       "",
                                       "5060-",
                                       "-5060",
                                       "5060-5061-5062",
                                       "1e3",
                                       "5060.0",
                                       "5060-65536",
                                       "0-10"};
    for (const auto& argument : bad) {
        try {
            // The bad argument follows a good one, so the test also shows that one bad argument
            // refuses the whole list instead of being skipped.
            parsePortList({"5060", argument});
            // Reached only when nothing was thrown. ADD_FAILURE records the failure and lets the
            // loop go on to the remaining arguments.
            ADD_FAILURE() << "accepted '" << argument << "'";
        } catch (const UsageError& error) {
            // The message must quote the argument at fault, not the valid "5060" before it. For
            // the empty argument that means a bare pair of quotes.
            EXPECT_THAT(error.what(), HasSubstr("'" + argument + "' is not a UDP port or range"));
        }
    }
}

// EXPECT_THROW checks only the type of the exception. The inner catch therefore checks the text
// and throws the same exception on; without that second throw the outer check would see none and
// fail.
TEST(PortList, ARangeThatRunsBackwardsIsRefused) {
    EXPECT_THROW(
        {
            try {
                parsePortList({"5062-5060"});
            } catch (const UsageError& error) {
                // Compares characters; EXPECT_EQ on what() and a literal would compare two
                // pointers.
                EXPECT_STREQ(error.what(),
                             "'5062-5060' is not a range: its first port is above its last");
                throw;
            }
        },
        UsageError);
}

// A host alone gets port 8585, while a port that was given is kept, tried at both ends of its
// range, 1 and 65535.
TEST(ServerAddress, ReadsAHostWithOrWithoutItsPort) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"localhost", "localhost:8585"},
        {"ports.example.net:9000", "ports.example.net:9000"},
        {"192.0.2.7:1", "192.0.2.7:1"},
        {"192.0.2.7:65535", "192.0.2.7:65535"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ServerAddress::parse(text).text(), expected) << text;
    }
}

// The expected messages also fix which problem is named first. "::1" ends in what could pass for a
// port, yet must be told as IPv6, and ":8585" has a good port but no host. "host:" is refused: a
// colon with nothing after it does not fall back to the default port.
TEST(ServerAddress, RefusesIPv6AndMissingOrBadParts) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[::1]:8585", "is an IPv6 address"},
        {"::1", "is an IPv6 address"},
        {"2001:db8::1", "is an IPv6 address"},
        {"", "names no server host"},
        {":8585", "names no server host"},
        {"host:", "has no TCP port from 1 to 65535"},
        {"host:0", "has no TCP port from 1 to 65535"},
        {"host:65536", "has no TCP port from 1 to 65535"},
        {"host:http", "has no TCP port from 1 to 65535"},
        {"ports example.net", "is not a server: a host name or IPv4 address holds no spaces"},
    };
    for (const auto& [text, message] : cases) {
        try {
            ServerAddress::parse(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const UsageError& error) {
            EXPECT_THAT(error.what(), HasSubstr("'" + text + "' " + message));
        }
    }
}

// The expected host is taken from BuildSettings, so the test holds whichever host the build names;
// only the port 8585 is fixed here.
TEST(PortTestCommandLine, DefaultsToTheBuildsServerThreeSecondsAndTheTextReport) {
    const auto commandLine = parsePortTestCommandLine({"5060"});
    // The text after << is evaluated only when the assertion fails, which is just when the
    // optional holds an error to dereference.
    ASSERT_FALSE(commandLine.error) << *commandLine.error;
    EXPECT_EQ(commandLine.action, PortTestCommandLine::Action::Run);
    EXPECT_EQ(commandLine.settings.server.text(),
              std::string(BuildSettings::TestServerHost) + ":8585");
    EXPECT_EQ(commandLine.settings.timeout, 3000ms);
    EXPECT_EQ(commandLine.settings.ports, Ports{5060});
    EXPECT_EQ(commandLine.form, ReportForm::Text);
}

// Options stand before, between and after the ports, with their value as a separate argument or
// after an equals sign. The ports scattered among them are gathered in order, and 0.25 s becomes
// 250 ms.
TEST(PortTestCommandLine, ReadsEveryOption) {
    const auto commandLine = parsePortTestCommandLine(
        {"--server", "192.0.2.7:9000", "5060", "--timeout=0.25", "10000-10001", "--json"});
    ASSERT_FALSE(commandLine.error) << *commandLine.error;
    EXPECT_EQ(commandLine.settings.server.text(), "192.0.2.7:9000");
    EXPECT_EQ(commandLine.settings.timeout, 250ms);
    // The outer parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas into extra macro arguments.
    EXPECT_EQ(commandLine.settings.ports, (Ports{5060, 10000, 10001}));
    EXPECT_EQ(commandLine.form, ReportForm::Json);

    EXPECT_EQ(parsePortTestCommandLine({"--nagios", "1"}).form, ReportForm::Nagios);
    EXPECT_EQ(parsePortTestCommandLine({"--quiet", "1"}).form, ReportForm::Quiet);
    EXPECT_EQ(parsePortTestCommandLine({"-q", "1"}).form, ReportForm::Quiet);
}

// Both limits are included: 0.1 and 60 pass, while 0.099 and 60.001 are refused. Up to three
// decimals are read, so "0.125" gives exactly 125 ms; a fourth is refused even in "1.0001", which
// lies within the limits.
TEST(PortTestCommandLine, ReadsTheTimeoutInSecondsToTheMillisecond) {
    const std::vector<std::pair<std::string, std::chrono::milliseconds>> cases{
        {"3", 3000ms},       {"0.1", 100ms},  {"0.25", 250ms}, {"0.125", 125ms}, {"60", 60000ms},
        {"60.000", 60000ms}, {"007", 7000ms}, {"1.5", 1500ms}, {"9.9", 9900ms},
    };
    for (const auto& [text, timeout] : cases) {
        const auto commandLine = parsePortTestCommandLine({"--timeout", text, "1"});
        ASSERT_FALSE(commandLine.error) << text << ": " << *commandLine.error;
        EXPECT_EQ(commandLine.settings.timeout, timeout) << text;
    }
    // Among these are forms that strtod would accept, such as "nan", "1e1", "0x1p-2" and " 1". A
    // decimal point needs digits on both sides, so ".5" and "1." fail too. Each literal becomes a
    // std::string so that the expected message can be joined with +.
    for (const std::string text :
         {"0",  "0.099", "60.001", "61", "0.0001", "1.0001", "nan", "inf", "1e1",         "0x1p-2",
          " 1", "1 ",    "-1",     "+1", ".5",     "1.",     "1,5", "",    "99999999999", "soon"}) {
        // "-1" must be taken as the value of --timeout and refused as such, not read as an unknown
        // option, since the same message is expected for every text here.
        const auto commandLine = parsePortTestCommandLine({"--timeout", text, "1"});
        ASSERT_TRUE(commandLine.error) << "accepted '" << text << "'";
        EXPECT_EQ(*commandLine.error, "'" + text +
                                          "' is not a timeout for --timeout: give seconds from "
                                          "0.1 to 60, e.g. 3 or 0.5");
    }
}

// An empty command line is an error for want of a port, so these options have to be recognised
// before that check counts.
TEST(PortTestCommandLine, HelpAndVersionNeedNoPort) {
    EXPECT_EQ(parsePortTestCommandLine({"--help"}).action, PortTestCommandLine::Action::ShowHelp);
    EXPECT_EQ(parsePortTestCommandLine({"-h"}).action, PortTestCommandLine::Action::ShowHelp);
    const auto version = parsePortTestCommandLine({"--version"});
    EXPECT_EQ(version.action, PortTestCommandLine::Action::ShowVersion);
    EXPECT_FALSE(version.error);
}

// Errors come back in the error field and are not thrown: the port message that parsePortList
// throws as a UsageError arrives here as text. Each pair of the three report forms is tried once,
// with -q standing in for --quiet in the last.
TEST(PortTestCommandLine, SaysWhatIsWrongWithABadCommandLine) {
    const std::vector<std::pair<Arguments, std::string>> cases{
        {{}, "no port to test"},
        {{"70000"}, "'70000' is not a UDP port or range"},
        {{"--server", "[::1]:8585", "5060"}, "is an IPv6 address"},
        {{"--timeout", "soon", "5060"}, "--timeout"},
        {{"--timeout"}, "--timeout"},
        {{"--json", "--nagios", "5060"}, "excludes"},
        {{"--quiet", "--json", "5060"}, "excludes"},
        {{"--nagios", "-q", "5060"}, "excludes"},
        {{"--port", "5060"}, "--port"},
        {{"--server"}, "--server"},
    };
    for (const auto& [arguments, message] : cases) {
        const auto commandLine = parsePortTestCommandLine(arguments);
        ASSERT_TRUE(commandLine.error) << ::testing::PrintToString(arguments);
        EXPECT_THAT(*commandLine.error, HasSubstr(message)) << ::testing::PrintToString(arguments);
    }
}

// The exit status text is matched across its line break, so the heading and the indentation of the
// first entry are checked as well.
TEST(PortTestCommandLine, HelpNamesEveryOptionAndTheExitStatus) {
    const std::string help = portTestUsage();
    for (const char* text :
         {"Usage: port-test", "Tells whether UDP ports on this machine can be reached from the",
          "PORT|FIRST-LAST", "--server HOST[:PORT]", "--timeout SECONDS", "--json", "--nagios",
          "--quiet", "--version", "Exit status:\n  0      every port passed"}) {
        EXPECT_THAT(help, HasSubstr(text));
    }
}

// As help2man reads it and a terminal shows it: each option's text beside it, what excludes what
// in words, the ports in the usage line rather than a section of their own, 79 columns at most.
TEST(PortTestCommandLine, HelpReadsLikeTheSystemsOtherPrograms) {
    const std::string help = portTestUsage();
    EXPECT_THAT(help, ::testing::StartsWith("Usage: port-test [OPTIONS] PORT|FIRST-LAST...\n"));
    // Every option's text starts after 26 characters, whether or not the option has a short form.
    // Changing that width breaks the matches below, including the wrapped line "or --nagios".
    EXPECT_THAT(help, HasSubstr("\nOptions:\n  -h, --help              show this text and exit\n"
                                "      --version           show the version and exit\n"));
    EXPECT_THAT(help, HasSubstr("\n      --json              print one JSON object"));
    EXPECT_THAT(help, HasSubstr("\n  -q, --quiet             print nothing"));
    EXPECT_THAT(help, HasSubstr("not with --json\n                          or --nagios\n"));
    for (const char* absent : {"Excludes", "Positionals", "ports PORT"}) {
        EXPECT_THAT(help, ::testing::Not(HasSubstr(absent)));
    }
    // std::getline drops the line break, so size() counts only what is shown on the line.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79u) << line;
    }
}

} // namespace
