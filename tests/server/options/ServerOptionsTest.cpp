/*
 * Feeds argument lists to parseCommandLine and checks what comes back: an action, a set of options
 * or an error text. Tests of settings files first write a temporary file and pass its name through
 * --config, so that both sources go through the same parse. Listen addresses are compared as one
 * string built by endpointsOf, and refused input is held in tables that pair it with the exact
 * message expected. A few checks touch state that belongs to the whole process, namely its CPU
 * mask, its open descriptors and the temporary directory, and put back or remove what they
 * changed.
 */
#include "ServerOptions.h"
#include "ConfigFile.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Arguments = std::vector<std::string>;
using namespace std::chrono_literals;

// Writes a space after each endpoint, the last one included, so expected strings end in a space
// and an empty list gives an empty string. Comparing the joined text checks number, order, address
// and port in one go; IPv6 addresses come out in brackets, as in "[::1]:8585 ".
std::string endpointsOf(const ServerOptions& options) {
    std::ostringstream text;
    for (const auto& endpoint : options.listen) {
        text << endpoint << " ";
    }
    return text.str();
}

TEST(ServerOptions, DefaultsServeThePublicPortWithModestLimits) {
    // The list holds only the arguments, without the program's name in front.
    const auto commandLine = parseCommandLine({});
    ASSERT_FALSE(commandLine.error);
    EXPECT_EQ(commandLine.action, CommandLine::Action::Run);
    const auto& options = commandLine.options;
    EXPECT_EQ(endpointsOf(options), "0.0.0.0:8585 ");
    EXPECT_EQ(options.maxRequestsPerConnection, 4u);
    EXPECT_EQ(options.repeat, 1u);
    EXPECT_TRUE(options.proxyFrom.empty()) << "no peer may name another address by default";
    EXPECT_FALSE(options.metrics) << "metrics are off by default";
    EXPECT_FALSE(options.quiet);
    // The default depends on the machine, so only the lower bound is checked here; the exact
    // number is checked under a chosen CPU mask in the next test.
    EXPECT_GE(options.threads, 1u);
}

// Under taskset or a container's CPU set, "one per core" counts the cores the server may use.
TEST(ServerOptions, DefaultWorkersAreOnePerCoreThisProcessMayUse) {
    // Kept to restore the mask afterwards. It also tells which CPUs may be chosen at all, since a
    // container may allow only some of them.
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    for (const int cores : {1, 2}) {
        // A machine that grants a single core skips the turn for two. The loop below relies on
        // this check: it stops only once it has found enough CPUs in the set.
        if (CPU_COUNT(&before) < cores)
            continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        // CPU numbers may have gaps, so the loop tests each number and counts only the permitted
        // ones. With CPUs 2, 5 and 7 allowed and two cores wanted, it passes 0 and 1, takes 2,
        // passes 3 and 4, takes 5 and stops.
        for (int cpu = 0, taken = 0; taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        // The parse has to run while the narrowed mask is in force. The old mask returns directly
        // after it, before the result is judged, so that later tests in this process do not
        // inherit the small set.
        const auto commandLine = parseCommandLine({});
        ::sched_setaffinity(0, sizeof before, &before);
        EXPECT_EQ(commandLine.options.threads, static_cast<unsigned>(cores));
    }
}

TEST(ServerOptions, ReadsEveryFlagInBothSpellings) {
    // Mixes "--flag value", which takes two elements, with "--flag=value", which takes one. Values
    // differ from the defaults checked elsewhere, such as 6 requests against 4 and a burst of 5
    // against 10, so a flag that was parsed but not stored would show.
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
                                               "--source-prefix-v4",
                                               "24",
                                               "--source-prefix-v6=48",
                                               "--proxy-from",
                                               "10.0.0.0/8",
                                               "--proxy-from=::1/128",
                                               "--metrics",
                                               "[::1]:9100",
                                               "--quiet"});
    // The streamed message is evaluated only when the assertion fails, which is when an error
    // exists; on success the empty optional is not dereferenced.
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
    EXPECT_EQ(options.sourcePrefixV4, 24u);
    EXPECT_EQ(options.sourcePrefixV6, 48u);
    // Must stop the test on a wrong size, because the next lines index both elements.
    ASSERT_EQ(options.proxyFrom.size(), 2u);
    EXPECT_TRUE(options.proxyFrom[0].contains(asio::ip::make_address("10.200.0.1")));
    EXPECT_FALSE(options.proxyFrom[0].contains(asio::ip::make_address("11.0.0.1")));
    EXPECT_TRUE(options.proxyFrom[1].contains(asio::ip::make_address("::1")));
    ASSERT_TRUE(options.metrics);
    EXPECT_EQ(*options.metrics, asio::ip::tcp::endpoint(asio::ip::make_address("::1"), 9100));
    EXPECT_TRUE(options.quiet);
}

TEST(ServerOptions, TheLastOfARepeatedFlagCountsExceptForListen) {
    // The second --repeat replaces the first, giving 3, while each --listen adds an endpoint in
    // the order given.
    const auto commandLine = parseCommandLine(
        {"--repeat", "2", "--repeat", "3", "--listen", "127.0.0.1:1", "--listen", "127.0.0.1:2"});
    ASSERT_FALSE(commandLine.error) << *commandLine.error;
    EXPECT_EQ(commandLine.options.repeat, 3u);
    EXPECT_EQ(endpointsOf(commandLine.options), "127.0.0.1:1 127.0.0.1:2 ");
}

TEST(ServerOptions, HelpAndVersionAreActions) {
    EXPECT_EQ(parseCommandLine({"--help"}).action, CommandLine::Action::ShowHelp);
    EXPECT_EQ(parseCommandLine({"-h"}).action, CommandLine::Action::ShowHelp);
    EXPECT_EQ(parseCommandLine({"--version"}).action, CommandLine::Action::ShowVersion);
    const std::string usage = usageText();
    EXPECT_TRUE(usage.starts_with("Usage: port-test-server [OPTIONS]")) << usage;
    // The value's placeholder is part of each searched text. It also keeps similar flags apart:
    // "--max-connections N" cannot be found inside "--max-connections-per-source N".
    for (const char* flag :
         {"--listen ADDR:PORT", "--max-requests N", "--read-deadline-ms MS", "--max-connections N",
          "--max-connections-per-source N", "--runs-per-minute N", "--burst N",
          "--source-prefix-v4 BITS", "--source-prefix-v6 BITS", "--repeat N", "--repeat-gap-ms MS",
          "--threads N", "--proxy-from CIDR", "--metrics ADDR:PORT", "--quiet", "--config FILE",
          "--version", "--help"}) {
        EXPECT_NE(usage.find(flag), std::string::npos) << flag;
    }
}

TEST(ServerOptions, StunIsOffUnlessGivenAnAddressAndOffTurnsItOff) {
    const auto defaults = parseCommandLine({});
    EXPECT_FALSE(defaults.options.stun.address);
    const auto commandLine =
        parseCommandLine({"--stun", "192.0.2.1", "--stun-second-address=192.0.2.2", "--stun-port",
                          "3000", "--stun-alternate-port", "0", "--stun-burst", "7",
                          "--stun-per-minute", "70", "--stun-total-per-second", "700"});
    ASSERT_FALSE(commandLine.error) << *commandLine.error;
    const auto& stun = commandLine.options.stun;
    // An empty optional does not equal any address, so this comparison also proves that the flag
    // set one.
    EXPECT_EQ(stun.address, asio::ip::make_address("192.0.2.1"));
    EXPECT_EQ(stun.secondAddress, asio::ip::make_address("192.0.2.2"));
    EXPECT_EQ(stun.port, 3000u);
    EXPECT_EQ(stun.alternatePort, 0u);
    EXPECT_EQ(stun.burst, 7u);
    EXPECT_EQ(stun.perMinute, 70u);
    EXPECT_EQ(stun.totalPerSecond, 700u);
    // "off" follows the rule that the last of a repeated flag counts: it clears the address given
    // just before it.
    const auto off = parseCommandLine({"--stun", "192.0.2.1", "--stun", "off"});
    ASSERT_FALSE(off.error) << *off.error;
    EXPECT_FALSE(off.options.stun.address);
}

// What `arguments` holds depends on the table: a command line, the whole text of a configuration
// file, or the path of one. The loops read its first element, so it must not be empty. `error` is
// the full message, except in the table of unreadable files, where it is only the part after the
// file's name.
struct BadCase {
    Arguments arguments;
    std::string error;
};

TEST(ServerOptions, RejectsBadFlagsWithAMessageNamingTheProblem) {
    // Many rows sit just past a limit: port 65536 is one more than 16 bits hold, and an IPv4
    // prefix of 33 is one more than the address has bits. The twenty nines exceed 64 bits and must
    // be refused, not wrapped to a smaller number. The row with --stun-alternate-port 3478 gives
    // no --stun-port, so it clashes with that flag's default; a change of the default has to
    // change this row too.
    const BadCase cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"listen"}, "unknown option 'listen'"},
        {{"--quiet=maybe"}, "invalid value 'maybe' for --quiet"},
        {{"--listen"}, "--listen: 1 required ADDR:PORT missing"},
        {{"--repeat="}, "--repeat: 1 required N missing"},
        {{"--listen", "127.0.0.1:1", "127.0.0.1:2"}, "unknown option '127.0.0.1:2'"},
        {{"--listen", "127.0.0.1"}, "invalid value '127.0.0.1' for --listen"},
        {{"--listen", "127.0.0.1:65536"}, "invalid value '127.0.0.1:65536' for --listen"},
        {{"--listen", "127.0.0.1:-1"}, "invalid value '127.0.0.1:-1' for --listen"},
        {{"--listen", "::1:80"}, "invalid value '::1:80' for --listen"},
        {{"--listen", "[127.0.0.1]:80"}, "invalid value '[127.0.0.1]:80' for --listen"},
        {{"--listen", "example.org:80"}, "invalid value 'example.org:80' for --listen"},
        {{"--max-requests", "0"}, "invalid value '0' for --max-requests"},
        {{"--max-requests", "4x"}, "invalid value '4x' for --max-requests"},
        // The last one counts, but each one must be valid.
        {{"--max-requests", "x", "--max-requests", "4"}, "invalid value 'x' for --max-requests"},
        {{"--quiet=2"}, "invalid value '2' for --quiet"},
        {{"--repeat", "101"}, "invalid value '101' for --repeat"},
        {{"--read-deadline-ms", ""}, "invalid value '' for --read-deadline-ms"},
        {{"--burst", "-3"}, "invalid value '-3' for --burst"},
        {{"--runs-per-minute", "99999999999999999999"},
         "invalid value '99999999999999999999' for --runs-per-minute"},
        {{"--source-prefix-v4", "33"}, "invalid value '33' for --source-prefix-v4"},
        {{"--source-prefix-v6", "0"}, "invalid value '0' for --source-prefix-v6"},
        {{"--config"}, "--config: 1 required FILE missing"},
        {{"--proxy-from", "10.0.0.1"},
         "invalid value for --proxy-from: '10.0.0.1' is not ADDRESS/PREFIX (for instance "
         "10.0.0.0/8 or ::1/128)"},
        {{"--proxy-from", "10.0.0.1/8"},
         "invalid value for --proxy-from: '10.0.0.1/8' has bits set after its prefix; the range "
         "it names is 10.0.0.0/8"},
        {{"--metrics", "localhost:9100"}, "invalid value 'localhost:9100' for --metrics"},
        {{"--stun", "localhost"}, "invalid value 'localhost' for --stun"},
        {{"--stun-second-address", "127.0.0.3"}, "--stun-second-address needs --stun"},
        {{"--stun", "127.0.0.2", "--stun-second-address", "::1"},
         "--stun-second-address must be another address of the same family as --stun"},
        {{"--stun", "127.0.0.2", "--stun-second-address", "127.0.0.2"},
         "--stun-second-address must be another address of the same family as --stun"},
        {{"--stun", "127.0.0.2", "--stun-alternate-port", "3478"},
         "--stun-alternate-port must differ from --stun-port"},
        {{"--stun-port", "65536"}, "invalid value '65536' for --stun-port"},
        {{"--stun-burst", "0"}, "invalid value '0' for --stun-burst"},
        {{"--config", "/nonexistent/port-test-server.conf"},
         "cannot read the configuration file /nonexistent/port-test-server.conf: No such file or "
         "directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto commandLine = parseCommandLine(c.arguments);
        // Guards the dereference below. A failure here leaves the whole test, so the rows after it
        // are not tried; the trace names the row that stopped it.
        ASSERT_TRUE(commandLine.error);
        EXPECT_EQ(*commandLine.error, c.error);
    }
}

// A configuration file in a temporary directory, removed at the end.
class ConfigFile {
public:
    // The process id keeps test processes running side by side apart, and the counter keeps files
    // within one process apart: process 4321 gets port-test-server-4321-0.conf, then
    // port-test-server-4321-1.conf. The file lasts as long as the object, so the object must
    // outlive the parse that reads it.
    explicit ConfigFile(const std::string& text)
        : path(std::filesystem::temp_directory_path() /
               ("port-test-server-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                ".conf")) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anyone can ask for its name.
        std::ofstream(path) << text;
    }
    ~ConfigFile() { std::filesystem::remove(path); }
    std::string name() const { return path.string(); }

private:
    // Shared by all objects and not reset, since several files may exist at once.
    static inline int counter = 0;
    std::filesystem::path path;
};

TEST(ServerOptions, AConfigFileSetsFlagsByNameAndTheCommandLineWins) {
    // Keys are the flags' names without the dashes. The quoted address must arrive without its
    // quotes, and the two listen lines add up just as repeated --listen flags do.
    const ConfigFile file("# the server's settings\n"
                          "listen = 127.0.0.1:1\n"
                          "listen = \"[::1]:2\"\n"
                          "max-requests = 6\n"
                          "read-deadline-ms = 200\n"
                          "repeat = 3\n"
                          "source-prefix-v6 = 56\n"
                          "quiet = true\n");
    const auto fromFile = parseCommandLine({"--config", file.name()});
    ASSERT_FALSE(fromFile.error) << *fromFile.error;
    EXPECT_EQ(endpointsOf(fromFile.options), "127.0.0.1:1 [::1]:2 ");
    EXPECT_EQ(fromFile.options.maxRequestsPerConnection, 6u);
    EXPECT_EQ(fromFile.options.readDeadline, 200ms);
    EXPECT_EQ(fromFile.options.repeat, 3u);
    EXPECT_EQ(fromFile.options.sourcePrefixV6, 56u);
    EXPECT_EQ(fromFile.options.burst, 10u) << "a flag the file leaves out keeps its default";
    EXPECT_TRUE(fromFile.options.quiet);

    // Before or after --config, a flag on the command line wins over the file.
    for (const Arguments& arguments :
         {Arguments{"--repeat", "5", "--listen", "127.0.0.1:9", "--config", file.name()},
          Arguments{"--config", file.name(), "--repeat", "5", "--listen", "127.0.0.1:9"}}) {
        const auto both = parseCommandLine(arguments);
        ASSERT_FALSE(both.error) << *both.error;
        EXPECT_EQ(both.options.repeat, 5u);
        // Listen addresses add up within one source but not across the two: the one from the
        // command line replaces both from the file. The value 6 checked next comes only from the
        // file, which shows that the file was still read.
        EXPECT_EQ(endpointsOf(both.options), "127.0.0.1:9 ");
        EXPECT_EQ(both.options.maxRequestsPerConnection, 6u);
    }
}

TEST(ServerOptions, ABadConfigFileIsRejectedWithAMessageNamingTheProblem) {
    // Each row is a file's complete text. A bad value is reported under the flag's command-line
    // name, with the same words as if it had been typed there.
    const BadCase cases[] = {
        {{"repeat = 0\n"}, "invalid value '0' for --repeat"},
        {{"listen = localhost:80\n"}, "invalid value 'localhost:80' for --listen"},
        {{"frobnicate = 1\n"}, "INI was not able to parse frobnicate"},
        {{"quiet = maybe\n"}, "invalid value 'maybe' for --quiet"},
        {{"quiet = 2\n"}, "invalid value '2' for --quiet"},
        // Only the command line names one; a file naming another would be left unread.
        {{"config = other.conf\n"}, "config: This option is not allowed in a configuration file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // Made anew in each turn and removed at its end, so no row sees the text of another.
        const ConfigFile file(c.arguments.front());
        const auto commandLine = parseCommandLine({"--config", file.name()});
        ASSERT_TRUE(commandLine.error);
        EXPECT_EQ(*commandLine.error, c.error);
    }
}

} // namespace

namespace {

// Names given to --config by mistake, or by someone who wants the server to hang or run out of
// memory: each is refused at once, with exit code 2 and a message, never read for ever or taken
// for an empty file.
TEST(ServerOptions, OnlyARegularFileOfAtMostOneMebibyteIsReadAsAConfigFile) {
    const std::string fifo = std::filesystem::temp_directory_path() /
                             ("port-test-server-fifo-" + std::to_string(::getpid()));
    // A FIFO left by an earlier process with the same id would make mkfifo fail; removing a name
    // that does not exist is not an error.
    std::filesystem::remove(fifo);
    // A plain blocking open of a FIFO for reading waits until a writer comes, so a parser that
    // opened it that way would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); // nobody ever opens it for writing
    // One comment line of exactly the permitted size: 2 bytes for "# ", the limit less 3 for the
    // filling, and 1 for the newline. As it sets no option, nothing but its size can decide the
    // result; the second file is one byte longer.
    const std::string comments = "# " + std::string(MaxConfigFileBytes - 3, 'x') + "\n";
    const ConfigFile largest(comments);
    const ConfigFile tooLarge(comments + "\n");
    ASSERT_EQ(std::filesystem::file_size(largest.name()), MaxConfigFileBytes);

    const auto directory = std::filesystem::temp_directory_path().string();
    // Counts the entries of this process's descriptor directory. Listing it opens a descriptor
    // too, but that one is counted both times and cancels out.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    };
    // Taken once the files and the FIFO exist and before the first parse, so that a difference at
    // the end can only come from the parses.
    const auto openBefore = openDescriptors();
    // The devices would supply bytes without end, so a limit on size reported by the file system
    // would not stop them. Reading /proc/self/mem from its start means reading address 0, which is
    // normally not mapped, hence the input/output error.
    const BadCase cases[] = {
        {{"/dev/zero"}, "not a regular file"},
        {{"/dev/urandom"}, "not a regular file"},
        {{fifo}, "not a regular file"},
        {{directory}, "not a regular file"},
        {{tooLarge.name()}, "larger than 1 MiB"},
        // A regular file whose first read fails.
        {{"/proc/self/mem"}, "Input/output error"},
    };
    for (const auto& c : cases) {
        const auto& name = c.arguments.front();
        SCOPED_TRACE(name);
        const auto commandLine = parseCommandLine({"--config", name});
        ASSERT_TRUE(commandLine.error);
        EXPECT_EQ(*commandLine.error,
                  "cannot read the configuration file " + name + ": " + c.error);
    }
    // The limit is inclusive: a file of exactly that size is accepted.
    const auto fromLargest = parseCommandLine({"--config", largest.name()});
    EXPECT_FALSE(fromLargest.error) << *fromLargest.error;
    // Read or refused, the file is closed: the server keeps nothing open that would hold a
    // device, a FIFO's reader or a file system it came from.
    EXPECT_EQ(openDescriptors(), openBefore) << "a configuration file was left open";
    // Unlike the ConfigFile objects, the FIFO has no owner that removes it.
    std::filesystem::remove(fifo);
}

} // namespace
