/*
 * Checks how a list of arguments becomes an action, a set of options or an error message, by
 * calling parseCommandLine directly and starting no server. The result carries an optional error,
 * and the tests that go on to read the options first assert that it is empty. Listening endpoints
 * are compared as one printed string, the other options field by field. Bad input runs through a
 * table that pairs arguments with the exact message expected.
 */
#include "ServerOptions.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Arguments = std::vector<std::string>;
using namespace std::chrono_literals;

std::string endpointsOf(const ServerOptions& options) {
    std::ostringstream text;
    for (const auto& endpoint : options.listen) {
        text << endpoint << " ";
    }
    return text.str();
}

TEST(ServerOptions, DefaultsServeThePublicPortWithModestLimits) {
    const auto commandLine = parseCommandLine({});
    ASSERT_FALSE(commandLine.error);
    EXPECT_EQ(commandLine.action, CommandLine::Action::Run);
    const auto& options = commandLine.options;
    EXPECT_EQ(endpointsOf(options), "0.0.0.0:8585 ");
    EXPECT_EQ(options.maxRequestsPerConnection, 4u);
    EXPECT_EQ(options.repeat, 1u);
    EXPECT_FALSE(options.quiet);
    // Only a lower bound is checked, so the default may differ between machines but must leave at
    // least one thread.
    EXPECT_GE(options.threads, 1u);
}

// Mixes "--flag value" with "--flag=value", and repeats --listen to show that its values add up
// where the other flags hold one.
TEST(ServerOptions, ReadsEveryFlagInBothSpellings) {
    const auto commandLine = parseCommandLine({"--listen",
                                               "127.0.0.1:0",
                                               "--listen=[::1]:8585",
                                               "--listen",
                                               "[::]:1",
                                               "--max-requests",
                                               "6",
                                               "--read-deadline-ms=200",
                                               "--max-connections",
                                               "9",
                                               "--max-connections-per-source",
                                               "3",
                                               "--runs-per-minute",
                                               "120",
                                               "--burst",
                                               "5",
                                               "--repeat",
                                               "3",
                                               "--repeat-gap-ms",
                                               "20",
                                               "--threads",
                                               "2",
                                               "--quiet"});
    // The message after << is evaluated only when the assertion fails, so the optional is
    // dereferenced only when it holds an error.
    ASSERT_FALSE(commandLine.error) << *commandLine.error;
    const auto& options = commandLine.options;
    EXPECT_EQ(endpointsOf(options), "127.0.0.1:0 [::1]:8585 [::]:1 ");
    EXPECT_EQ(options.maxRequestsPerConnection, 6u);
    EXPECT_EQ(options.readDeadline, 200ms);
    EXPECT_EQ(options.maxConnections, 9u);
    EXPECT_EQ(options.maxConnectionsPerSource, 3u);
    EXPECT_EQ(options.runsPerMinute, 120u);
    EXPECT_EQ(options.burst, 5u);
    EXPECT_EQ(options.repeat, 3u);
    EXPECT_EQ(options.repeatGap, 20ms);
    EXPECT_EQ(options.threads, 2u);
    EXPECT_TRUE(options.quiet);
}

TEST(ServerOptions, HelpAndVersionAreActions) {
    EXPECT_EQ(parseCommandLine({"--help"}).action, CommandLine::Action::ShowHelp);
    EXPECT_EQ(parseCommandLine({"-h"}).action, CommandLine::Action::ShowHelp);
    EXPECT_EQ(parseCommandLine({"--version"}).action, CommandLine::Action::ShowVersion);
    EXPECT_NE(usageText().find("--listen ADDR:PORT"), std::string::npos);
}

struct BadCase {
    Arguments arguments;
    // The whole message, compared for equality: a change of wording in the parser must be made
    // here too.
    std::string error;
};

TEST(ServerOptions, RejectsBadFlagsWithAMessageNamingTheProblem) {
    const BadCase cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"listen"}, "unknown option 'listen'"},
        {{"--quiet=yes"}, "unknown option '--quiet=yes'"},
        {{"--listen"}, "option --listen needs a value"},
        {{"--listen", "127.0.0.1"}, "invalid value '127.0.0.1' for --listen"},
        {{"--listen", "127.0.0.1:65536"}, "invalid value '127.0.0.1:65536' for --listen"},
        {{"--listen", "127.0.0.1:-1"}, "invalid value '127.0.0.1:-1' for --listen"},
        {{"--listen", "::1:80"}, "invalid value '::1:80' for --listen"},
        {{"--listen", "[127.0.0.1]:80"}, "invalid value '[127.0.0.1]:80' for --listen"},
        {{"--listen", "example.org:80"}, "invalid value 'example.org:80' for --listen"},
        {{"--max-requests", "0"}, "invalid value '0' for --max-requests"},
        {{"--max-requests", "4x"}, "invalid value '4x' for --max-requests"},
        {{"--repeat", "101"}, "invalid value '101' for --repeat"},
        {{"--read-deadline-ms", ""}, "invalid value '' for --read-deadline-ms"},
        {{"--burst", "-3"}, "invalid value '-3' for --burst"},
        {{"--runs-per-minute", "99999999999999999999"},
         "invalid value '99999999999999999999' for --runs-per-minute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto commandLine = parseCommandLine(c.arguments);
        // Stops the whole test when a case is wrongly accepted, since the next line dereferences
        // the error; a mere difference in wording lets the remaining cases run.
        ASSERT_TRUE(commandLine.error);
        EXPECT_EQ(*commandLine.error, c.error);
    }
}

} // namespace
