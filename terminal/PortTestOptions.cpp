/*
 * Turns the port-test command line into a PortTestCommandLine. CLI11 fills a Words struct with raw
 * text and flags, then hand-written readers convert that text into port test, SIP or NAT settings
 * and throw UsageError for what they cannot accept. The parser and the usage text share one option
 * description, so both show the same options. Help, version and errors come back as fields of the
 * result: CLI11's parse errors and UsageError are caught here, and the report form is then worked
 * out again from the raw arguments.
 */
#include "PortTestOptions.h"

#include "BuildSettings.h"
#include "ManualStyleHelp.h"
#include "NatOptions.h"
#include "PortList.h"
#include "ServerAddress.h"
#include "UsageError.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace {

// Both limits are written out again as "0.1 to 60" in the --timeout help and in parseTimeout's
// error, so a change here has to be made there too. The upper one also sizes MostRunsAtOnce in
// PortTest.cpp: a run every 2 s for 60 s is 30 runs, and the burst of 10 makes 40.
constexpr std::chrono::milliseconds MinTimeout{100};
constexpr std::chrono::milliseconds MaxTimeout{60'000};

// The figures in this text are typed by hand and follow constants kept elsewhere: four ports a
// connection is MaxPortsPerRun, and 4 open connections is MaxConnectionsAtOnce. The 40 ports are
// the burst of 10 runs times 4 ports each.
constexpr const char* Description =
    "Tells whether UDP ports on this machine can be reached from the internet, as the desktop "
    "tool Port Tester does.\n"
    "\n"
    "It listens on each port on every local IPv4 address and asks the test server, over TCP, for "
    "one ping datagram per port, at most four a connection; a port passes when its ping arrives "
    "within the timeout. Where this computer has a global IPv6 address and the server has an "
    "IPv6 address too, the same ports are also tested over IPv6, from the global address the "
    "route to the server uses (a stable one rather than a temporary one), and each is reported "
    "as reachable over IPv6 or not; the verdicts and the exit status stay those of IPv4. A "
    "computer that reaches the server over IPv6 only gets its verdicts from IPv6. A port that this "
    "machine will not let it listen on is busy here, not "
    "failed. Each PORT is a decimal number from 1 to 65535, FIRST-LAST a range such as "
    "10000-10019; each port is tested once, in the order named.\n"
    "\n"
    "Runs are paced to the server's default limits per address: 10 runs at once, then 30 a "
    "minute, at most 4 connections open at once. A test of more than 40 ports says first how "
    "long it takes, and shows how far it is on standard error when that is a terminal. When the "
    "server asks to wait, it waits once and goes on. SIGINT, SIGTERM or SIGHUP end the test with "
    "its report of the ports it had.";

constexpr const char* ExitStatus = "Exit status:\n"
                                   "  0      every port passed\n"
                                   "  1      the others passed, but some were busy here\n"
                                   "  2      at least one port failed\n"
                                   "  3      the test could not be made (server not found, "
                                   "unreachable or\n"
                                   "         refusing, bad arguments)\n"
                                   "  128+N  signal N ended the test, after its report (130 "
                                   "for SIGINT);\n"
                                   "         with --nagios, 3\n"
                                   "With --sip:\n"
                                   "  0      nothing rewrote the SIP messages\n"
                                   "  1      nothing rewritten, but messages were lost\n"
                                   "  2      something on the way rewrites SIP (a SIP ALG)\n"
                                   "  3      the check could not run (server unreachable, "
                                   "without the\n"
                                   "         check, or refusing, bad arguments)";

// The words the command line fills in, read into settings after parsing.
struct Words {
    std::vector<std::string> ports;
    // This and the other defaults are text, so they pass through the same readers as what the user
    // types. The help strings in describe repeat several of them and must change along with them.
    std::string server = std::string(BuildSettings::TestServerHost);
    std::string timeout = "3";
    bool json = false;
    bool nagios = false;
    bool quiet = false;
    bool sip = false;
    bool ipv4Only = false;
    bool ipv6Only = false;
    std::string sipEchoPorts = "5060,5080";
    // "0" stands for a port the system picks. sipSettingsOf tests for exactly this text, because
    // the port reader starts at 1.
    std::string sipOtherPort = "0";
    NatWords nat;
};

// Binds each option to a member of words, and --version to result, by reference, so both must
// outlive the parse. An option that is not given leaves its member at the default set in Words.
void describe(CLI::App& app, Words& words, PortTestCommandLine& result) {
    app.formatter(std::make_shared<ManualStyleHelp>());
    app.description(Description);
    app.footer(ExitStatus);
    app.set_help_flag("-h,--help", "show this text and exit");
    app.add_flag_callback(
        "--version", [&result] { result.action = PortTestCommandLine::Action::ShowVersion; },
        "show the version and exit");
    // Not marked as required, because --sip falls back to 5060 and --nat takes no ports.
    // settingsOf reports an empty list for the ping test.
    app.add_option("ports", words.ports,
                   "UDP ports to test: single ports (5060) and ranges (10000-10019), from 1 to "
                   "65535")
        ->type_name("PORT|FIRST-LAST");
    app.add_option("--server", words.server,
                   "the test server, HOST or HOST:PORT, IPv4 (default " +
                       std::string(BuildSettings::TestServerHost) + ":8585)")
        ->type_name("HOST[:PORT]");
    app.add_option("--timeout", words.timeout,
                   "seconds to wait for the pings after a run's requests went out, 0.1 to 60, "
                   "to the millisecond (default 3)")
        ->type_name("SECONDS");
    auto* json = app.add_flag("--json", words.json,
                              "print one JSON object: the server, each port's verdict, time "
                              "and reason, the outcome and its exit code; not with --nagios or "
                              "--quiet");
    auto* nagios = app.add_flag("--nagios", words.nagios,
                                "print one status line with performance data, as monitoring "
                                "plugins do; not with --json or --quiet");
    auto* quiet = app.add_flag("-q,--quiet", words.quiet,
                               "print nothing; the exit status tells; not with --json or "
                               "--nagios");
    app.add_flag("--sip", words.sip,
                 "instead of the ping test, tell whether something on the way rewrites SIP (a "
                 "\"SIP ALG\"): send SIP requests over UDP and TCP, from the port named (default "
                 "5060) and from one other port, to the test server's SIP echo, and compare what "
                 "it saw with what was sent");
    app.add_option("--sip-echo", words.sipEchoPorts,
                   "with --sip, the SIP echo's two ports on the server: the first asked from the "
                   "port named, the second from the other port (default 5060,5080)")
        ->type_name("PORT,PORT");
    app.add_option("--sip-other-port", words.sipOtherPort,
                   "with --sip, the other local port the requests leave from (default: one the "
                   "system picks)")
        ->type_name("PORT");
    auto* ipv4 = app.add_flag("-4,--ipv4", words.ipv4Only,
                              "test over IPv4 only, as before there was IPv6; not with -6");
    auto* ipv6 = app.add_flag("-6,--ipv6", words.ipv6Only,
                              "test over IPv6 only: the verdicts and the exit status are those "
                              "of IPv6; not with -4");
    // excludes works in both directions and returns the option it was called on, so these lines
    // cover -4 with -6 and all three pairs of --json, --nagios and --quiet. formOf and settingsOf
    // can therefore test the flags in any order.
    ipv4->excludes(ipv6);
    json->excludes(nagios)->excludes(quiet);
    nagios->excludes(quiet);
    describeNatOptions(app, words.nat);
}

// Seconds in plain decimal, at most three places after the point: "3", "0.5", "0.25". Read by
// hand, as a floating-point reader would take "nan", "1e1" and hexadecimal too.
std::chrono::milliseconds parseTimeout(const std::string& text) {
    const auto point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digitsOnly = [](const std::string& digits) {
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    // Requires a digit before the point and, if there is a point, one to three after it, so ".5",
    // "3." and "1.2.3" are refused. Five digits at most keep the stol calls below from
    // overflowing: the largest value is 99999.999, or 99,999,999 ms.
    const bool wellFormed =
        !whole.empty() && whole.size() <= 5 && digitsOnly(whole) &&
        (point == std::string::npos || (!fraction.empty() && fraction.size() <= 3)) &&
        digitsOnly(fraction);
    if (wellFormed) {
        // Padding on the right turns the fraction into milliseconds: "0.5" gives "500" and 500 ms,
        // "0.25" gives "250", and a whole "3" gives "000" and 3000 ms. "0.05" becomes 50 ms, is
        // below MinTimeout and ends in the error.
        fraction.resize(3, '0');
        const std::chrono::milliseconds timeout(std::stol(whole) * 1000 + std::stol(fraction));
        if (timeout >= MinTimeout && timeout <= MaxTimeout) {
            return timeout;
        }
    }
    throw UsageError(
        "'" + text +
        "' is not a timeout for --timeout: give seconds from 0.1 to 60, e.g. 3 or 0.5");
}

ReportForm formOf(const Words& words) {
    if (words.json) {
        return ReportForm::Json;
    }
    if (words.nagios) {
        return ReportForm::Nagios;
    }
    return words.quiet ? ReportForm::Quiet : ReportForm::Text;
}

// Reads one port with the list parser, which throws its own UsageError for text it cannot read.
// The search for '-' is needed beside the size check, as "5060-5060" is a range that yields a
// single port.
std::uint16_t sipPort(const std::string& text, const char* flag) {
    const auto ports = parsePortList({text});
    if (ports.size() != 1 || text.find('-') != std::string::npos) {
        throw UsageError("'" + text + "' is not a port for " + flag + ": give one from 1 to 65535");
    }
    return ports.front();
}

// Needs settings from settingsOf with --sip set, which guarantees exactly one port; front() on an
// empty list would be undefined. The SIP check takes its control port from --server and its answer
// timeout from --timeout.
SipCheckSettings sipSettingsOf(const Words& words, const PortTestSettings& settings) {
    SipCheckSettings sip;
    sip.serverHost = settings.server.host;
    sip.controlPort = settings.server.port;
    sip.answerTimeout = settings.timeout;
    sip.portUnderTest = settings.ports.front();
    const auto comma = words.sipEchoPorts.find(',');
    if (comma == std::string::npos) {
        throw UsageError("'" + words.sipEchoPorts +
                         "' is not two ports for --sip-echo: give them as 5060,5080");
    }
    // Splits at the first comma only, so with "5060,5080,5090" the second part is "5080,5090" and
    // is left to sipPort to judge.
    sip.echoPort = sipPort(words.sipEchoPorts.substr(0, comma), "--sip-echo");
    sip.otherEchoPort = sipPort(words.sipEchoPorts.substr(comma + 1), "--sip-echo");
    sip.otherLocalPort =
        words.sipOtherPort == "0" ? 0 : sipPort(words.sipOtherPort, "--sip-other-port");
    return sip;
}

PortTestSettings settingsOf(const Words& words) {
    PortTestSettings settings;
    settings.ports = parsePortList(words.ports);
    // The default has to be filled in before the checks below, or a bare --sip would be reported
    // as having no port.
    if (words.sip && settings.ports.empty()) {
        settings.ports = {5060};
    }
    // Counts ports after ranges are expanded and repeats dropped: "5060-5061" is refused, while
    // "5060 5060" counts as one.
    if (words.sip && settings.ports.size() > 1) {
        throw UsageError("the SIP check tests one port: name one, e.g. port-test --sip 5060");
    }
    if (settings.ports.empty()) {
        throw UsageError("no port to test: name one or more, e.g. port-test 5060 10000-10019");
    }
    settings.server = ServerAddress::parse(words.server);
    settings.timeout = parseTimeout(words.timeout);
    settings.family = words.ipv4Only   ? IpFamily::V4
                      : words.ipv6Only ? IpFamily::V6
                                       : IpFamily::Both;
    return settings;
}

// The report form a command line that cannot be read asks for, so that a monitor still gets its
// status line and a script its object: options up to a "--" count, and a monitor's first.
ReportForm formAskedIn(const std::vector<std::string>& arguments) {
    // Looks at the raw arguments because a failed parse may not have filled in Words. For "--json
    // --nagios", a pair the parser rejects, the error still comes out in the Nagios form. Without
    // a "--", end is the end of the list and every argument is searched.
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    const auto given = [&](std::initializer_list<const char*> names) {
        return std::any_of(arguments.begin(), end, [&](const std::string& argument) {
            return std::find(names.begin(), names.end(), argument) != names.end();
        });
    };
    if (given({"--nagios"})) {
        return ReportForm::Nagios;
    }
    if (given({"-q", "--quiet"})) {
        return ReportForm::Quiet;
    }
    return given({"--json"}) ? ReportForm::Json : ReportForm::Text;
}

} // namespace

PortTestCommandLine parsePortTestCommandLine(const std::vector<std::string>& arguments) {
    PortTestCommandLine result;
    Words words;
    CLI::App app("", "port-test");
    describe(app, words, result);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
        // Skipped for --version, so that asking for the version does not fail for want of a port.
        if (result.action == PortTestCommandLine::Action::Run) {
            result.form = formOf(words);
            result.nat = natSettingsOf(words.nat, ServerAddress::parse(words.server).host);
            if (result.nat && words.sip) {
                throw UsageError("--nat and --sip are two checks: ask for one at a time");
            }
            // With --nat, settingsOf is not called and result.settings keeps its initial values,
            // so a caller has to look at result.nat first.
            if (!result.nat) {
                result.settings = settingsOf(words);
                if (words.sip) {
                    result.sip = sipSettingsOf(words, result.settings);
                }
            } else if (!words.ports.empty()) {
                throw UsageError("--nat tests no ports: leave the ports out");
            }
        }
    } catch (const CLI::CallForHelp&) {
        result.action = PortTestCommandLine::Action::ShowHelp;
    } catch (const CLI::ParseError& error) {
        result.error = error.what();
    } catch (const UsageError& error) {
        result.error = error.what();
    }
    // Replaces the form even where formOf had already set one, since a parse error leaves before
    // formOf is reached.
    if (result.error) {
        result.form = formAskedIn(arguments);
    }
    // Set on each path, errors and help included. It holds the built-in host unless the parse got
    // as far as storing a --server value.
    result.serverText = words.server;
    return result;
}

// Builds the same app as the parser but never parses, so words and unused serve only as targets
// for describe to bind to.
std::string portTestUsage() {
    PortTestCommandLine unused;
    Words words;
    CLI::App app("", "port-test");
    describe(app, words, unused);
    return app.help();
}
