#include "ServerOptions.h"

#include "ConfigFile.h"

#include <CLI/CLI.hpp>
#include <asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace {

constexpr std::uint16_t DefaultPort = 8585;

struct Range {
    unsigned long long low;
    unsigned long long high;
};

std::optional<unsigned long long> parseNumber(const std::string& text, Range range) {
    unsigned long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc{} || stop != end || value < range.low ||
        value > range.high) {
        return std::nullopt;
    }
    return value;
}

// ADDR:PORT, with an IPv6 address in brackets: 0.0.0.0:8585, [::]:8585, [::1]:0.
std::optional<asio::ip::tcp::endpoint> parseEndpoint(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) {
        host = host.substr(1, host.size() - 2);
    }
    std::error_code error;
    const auto address = asio::ip::make_address(host, error);
    const auto port = parseNumber(text.substr(colon + 1), {0, 65535});
    if (error || !port || address.is_v6() != bracketed) {
        return std::nullopt;
    }
    return asio::ip::tcp::endpoint(address, static_cast<std::uint16_t>(*port));
}

// The cores this process may run on: under taskset or a container's CPU set that is fewer than the
// machine has, and a worker per core of the machine would only take turns on them.
unsigned usableCores() {
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::thread::hardware_concurrency();
}

// Each worker holds descriptors of its own: three for its event loop, a listening socket per
// address and up to two for its pings. By default the workers take at most a quarter of the
// descriptor limit, so a small limit still leaves most of it to connections.
unsigned defaultThreads(std::size_t listenAddresses) {
    const unsigned cores = std::clamp(usableCores(), 1u, 16u);
#ifndef _WIN32
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto perWorker = 5 + listenAddresses;
        const auto fitting = static_cast<unsigned>(
            std::min<rlim_t>(limit.rlim_cur / 4 / perWorker, std::numeric_limits<unsigned>::max()));
        return std::clamp(fitting, 1u, cores);
    }
#else
    (void)listenAddresses;
#endif
    return cores;
}

using Setter = std::function<bool(ServerOptions&, const std::string&)>;

template <typename Field> Setter number(Field ServerOptions::*field, Range range) {
    return [field, range](ServerOptions& options, const std::string& text) {
        const auto value = parseNumber(text, range);
        if (value) {
            options.*field = static_cast<Field>(*value);
        }
        return value.has_value();
    };
}

Setter milliseconds(std::chrono::milliseconds ServerOptions::*field, Range range) {
    return [field, range](ServerOptions& options, const std::string& text) {
        const auto value = parseNumber(text, range);
        if (value) {
            options.*field = std::chrono::milliseconds(*value);
        }
        return value.has_value();
    };
}

bool addListen(ServerOptions& options, const std::string& text) {
    const auto endpoint = parseEndpoint(text);
    if (endpoint) {
        options.listen.push_back(*endpoint);
    }
    return endpoint.has_value();
}

bool setMetrics(ServerOptions& options, const std::string& text) {
    options.metrics = parseEndpoint(text);
    return options.metrics.has_value();
}

bool addSipPort(ServerOptions& options, const std::string& text) {
    const auto port = parseNumber(text, {0, 65535});
    if (port) {
        options.sipPorts.push_back(static_cast<std::uint16_t>(*port));
    }
    return port.has_value();
}

bool setSip(ServerOptions& options, const std::string& text) {
    if (text != "on" && text != "off") {
        return false;
    }
    options.sip = text == "on";
    return true;
}

bool setSipTokenKey(ServerOptions& options, const std::string& text) {
    options.sipTokenKeyFile = text;
    return !text.empty();
}

template <typename Field> Setter stunNumber(Field StunOptions::*field, Range range) {
    return [field, range](ServerOptions& options, const std::string& text) {
        const auto value = parseNumber(text, range);
        if (value) {
            options.stun.*field = static_cast<Field>(*value);
        }
        return value.has_value();
    };
}

// An address, or "off" for none: the command line can turn off what a file turned on.
Setter stunAddress(std::optional<asio::ip::address> StunOptions::*field) {
    return [field](ServerOptions& options, const std::string& text) {
        if (text == "off") {
            options.stun.*field = std::nullopt;
            return true;
        }
        std::error_code error;
        options.stun.*field = asio::ip::make_address(text, error);
        return !error;
    };
}

// What the STUN flags cannot mean together, if anything.
std::optional<std::string> stunMismatch(const StunOptions& stun) {
    if (!stun.address) {
        return stun.secondAddress ? std::optional<std::string>("--stun-second-address needs --stun")
                                  : std::nullopt;
    }
    if (stun.secondAddress && (stun.secondAddress->is_v4() != stun.address->is_v4() ||
                               *stun.secondAddress == *stun.address)) {
        return "--stun-second-address must be another address of the same family as --stun";
    }
    if (stun.alternatePort != 0 && stun.alternatePort == stun.port) {
        return "--stun-alternate-port must differ from --stun-port";
    }
    return std::nullopt;
}

bool addProxyFrom(ServerOptions& options, const std::string& text) {
    std::string why;
    const auto range = AddressRange::parse(text, why);
    if (!range) {
        // Say which part is wrong: a range trusted by mistake names destinations.
        throw CLI::ValidationError("invalid value for --proxy-from: " + why);
    }
    options.proxyFrom.push_back(*range);
    return true;
}

// A flag that takes a value. Given twice on the command line, the last one counts, except for a
// flag whose setter adds (--listen, --proxy-from), where each one counts.
struct ValueFlag {
    const char* name;
    const char* valueName;
    const char* help;
    Setter set;
};

// Every flag with a value, in the order --help lists them: the one table that the command line,
// the configuration file, --help and the manual page made from it all come from.
const std::vector<ValueFlag>& valueFlags() {
    constexpr auto many = std::numeric_limits<unsigned>::max();
    static const std::vector<ValueFlag> flags{
        {"--listen", "ADDR:PORT",
         "TCP address to listen on, repeatable; IPv6 in brackets, e.g. [::]:8585; port 0 picks a "
         "free port (default 0.0.0.0:8585)",
         addListen},
        {"--max-requests", "N",
         "requests served per connection, 1..1000; more close it (default 4)",
         number(&ServerOptions::maxRequestsPerConnection, {1, 1000})},
        {"--read-deadline-ms", "MS",
         "time a connection has from accept to end-of-stream, 1..3600000 (default 5000)",
         milliseconds(&ServerOptions::readDeadline, {1, 3'600'000})},
        {"--max-connections", "N",
         "connections open at once, in all; near it, sources holding their share are refused "
         "first (default 1024)",
         number(&ServerOptions::maxConnections, {1, many})},
        {"--max-connections-per-source", "N",
         "connections open at once from one source (default 8)",
         number(&ServerOptions::maxConnectionsPerSource, {1, many})},
        {"--runs-per-minute", "N",
         "test runs one source may start per minute, 1..60000 (default 30)",
         number(&ServerOptions::runsPerMinute, {1, 60'000})},
        {"--burst", "N", "test runs one source may start at once, 1..1000000 (default 10)",
         number(&ServerOptions::burst, {1, 1'000'000})},
        {"--source-prefix-v4", "BITS",
         "IPv4 addresses sharing this many leading bits are one source, 1..32 (default 32)",
         number(&ServerOptions::sourcePrefixV4, {1, 32})},
        {"--source-prefix-v6", "BITS",
         "IPv6 addresses sharing this many leading bits are one source, 1..128 (default 64)",
         number(&ServerOptions::sourcePrefixV6, {1, 128})},
        {"--repeat", "N", "send each ping datagram N times, 1..100, for lossy links (default 1)",
         number(&ServerOptions::repeat, {1, 100})},
        {"--repeat-gap-ms", "MS", "gap between repeated datagrams, 1..10000 (default 100)",
         milliseconds(&ServerOptions::repeatGap, {1, 10'000})},
        {"--threads", "N",
         "worker threads, 1..256 (default: one per core it may run on, at most 16, fewer where the "
         "descriptor "
         "limit is small)",
         number(&ServerOptions::threads, {1, 256})},
        {"--proxy-from", "CIDR",
         "trust PROXY headers (v1 or v2) from a balancer in this range, repeatable, e.g. "
         "10.0.0.0/8 or ::1/128: its connections must start with one, and the address it names "
         "is the peer (default: none)",
         addProxyFrom},
        {"--metrics", "ADDR:PORT",
         "serve Prometheus metrics at http://ADDR:PORT/metrics; use a loopback or private "
         "address (default: off)",
         setMetrics},
        {"--sip", "on|off",
         "the SIP echo, on UDP and TCP at every listening address, which tells a client whether "
         "something on the way rewrites SIP (default on)",
         setSip},
        {"--sip-port", "PORT",
         "a port of the SIP echo, repeatable; 0 picks a free one (default 5060 and 5080; a "
         "default port already in use is left out with a warning)",
         addSipPort},
        {"--sip-token-key", "FILE",
         "make the SIP echo's address tokens with the secret in FILE (at least 16 bytes), the "
         "same file on every server behind one name, so each takes the others' tokens "
         "(default: a random key per process)",
         setSipTokenKey},
        {"--sip-per-minute", "N",
         "SIP echoes one source may have per minute, each datagram or connection, 1..60000 "
         "(default 120)",
         number(&ServerOptions::sipPerMinute, {1, 60'000})},
        {"--sip-burst", "N", "SIP echoes one source may have at once, 1..1000000 (default 60)",
         number(&ServerOptions::sipBurst, {1, 1'000'000})},
        {"--stun", "ADDR",
         "answer STUN Binding requests on UDP at ADDR, for the NAT check; never with more bytes "
         "than the request, and only at once; 'off' turns it off (default: off)",
         stunAddress(&StunOptions::address)},
        {"--stun-second-address", "ADDR",
         "a second address of this host for STUN, which the NAT check's mapping and filtering "
         "tests need (default: none)",
         stunAddress(&StunOptions::secondAddress)},
        {"--stun-port", "PORT", "UDP port for STUN, 0..65535; 0 picks a free port (default 3478)",
         stunNumber(&StunOptions::port, {0, 65535})},
        {"--stun-alternate-port", "PORT",
         "a second UDP port for STUN, 0..65535; 0 for none (default 3479)",
         stunNumber(&StunOptions::alternatePort, {0, 65535})},
        {"--stun-burst", "N", "STUN requests one source may send at once, 1..1000000 (default 100)",
         stunNumber(&StunOptions::burst, {1, 1'000'000})},
        {"--stun-per-minute", "N",
         "STUN requests one source may send per minute, 1..1000000 (default 1200)",
         stunNumber(&StunOptions::perMinute, {1, 1'000'000})},
        {"--stun-total-per-second", "N",
         "STUN requests answered per second from all sources together, 1..10000000 (default "
         "20000)",
         stunNumber(&StunOptions::totalPerSecond, {1, 10'000'000})},
    };
    return flags;
}

void setOrFail(const ValueFlag& flag, ServerOptions& options, const std::string& text) {
    if (!flag.set(options, text)) {
        throw CLI::ValidationError("invalid value '" + text + "' for " + flag.name);
    }
}

constexpr const char* Description =
    R"(Reads 4-byte ping requests (little-endian UDP port numbers) from TCP connections and answers
each with one UDP ping datagram sent to that port at the connecting address (behind a trusted
balancer: at the client its PROXY header names), and at no other address. Stops on SIGINT or
SIGTERM. Exit status: 0 after a stop, 1 when an address cannot be
listened on, 2 for a bad flag or configuration file.)";

// What the command line gives as text, to be taken once it is parsed.
struct FlagTexts {
    std::string configFile;
    // CLI11 would take any number for true; only true or false is meant.
    std::string quiet;
};

// The command line's grammar, built from the table; parsing fills `result` and `texts`.
void describeFlags(CLI::App& app, CommandLine& result, FlagTexts& texts) {
    app.footer(Description);
    app.allow_extras();
    app.allow_config_extras(CLI::config_extras_mode::error);
    app.set_help_flag("-h,--help", "show this text and exit");
    app.add_flag_callback(
        "--version", [&result] { result.action = CommandLine::Action::ShowVersion; },
        "show the version and exit");
    // Read by readConfigFile rather than by CLI11, which reads whatever the name opens, for as
    // long as it gives bytes, and takes a read error for the end of the file.
    app.add_option("--config", texts.configFile,
                   "read flags from FILE, one 'name = value' a line, the name without its dashes "
                   "(e.g. max-requests = 4); a flag on the command line wins over the file")
        ->type_name("FILE")
        ->configurable(false);
    for (const auto& flag : valueFlags()) {
        // Every value given is checked, in order; each one sets or adds, so of a flag given
        // twice the last one counts, and a repeatable flag keeps them all.
        app.add_option_function<std::vector<std::string>>(
               flag.name,
               [&flag, &result](const std::vector<std::string>& texts) {
                   for (const auto& text : texts) {
                       setOrFail(flag, result.options, text);
                   }
               },
               flag.help)
            ->allow_extra_args(false)
            ->type_name(flag.valueName);
    }
    app.add_flag("--quiet", texts.quiet, "no log line per connection and no summary");
}

CommandLine failure(std::string message) {
    CommandLine result;
    result.error = std::move(message);
    return result;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    CLI::App app("", "port-test-server");
    FlagTexts texts;
    describeFlags(app, result, texts);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
        if (!texts.configFile.empty()) {
            std::string why;
            const auto text = readConfigFile(texts.configFile, why);
            if (!text) {
                return failure("cannot read the configuration file " + texts.configFile + ": " +
                               why);
            }
            // Only flags the command line left out take their value from the file.
            std::istringstream lines(*text);
            app.parse_from_stream(lines);
        }
    } catch (const CLI::CallForHelp&) {
        result.action = CommandLine::Action::ShowHelp;
        return result;
    } catch (const CLI::ParseError& error) {
        return failure(error.what());
    }
    if (const auto extras = app.remaining(); !extras.empty()) {
        return failure("unknown option '" + extras.front() + "'");
    }
    if (!texts.quiet.empty()) {
        if (texts.quiet != "true" && texts.quiet != "false") {
            return failure("invalid value '" + texts.quiet + "' for --quiet");
        }
        result.options.quiet = texts.quiet == "true";
    }
    if (const auto mismatch = stunMismatch(result.options.stun)) {
        return failure(*mismatch);
    }
    if (result.options.listen.empty()) {
        result.options.listen.emplace_back(asio::ip::address_v4::any(), DefaultPort);
    }
    if (result.options.threads == 0) {
        result.options.threads = defaultThreads(result.options.listen.size());
    }
    return result;
}

std::string usageText() {
    CommandLine unused;
    FlagTexts unusedTexts;
    CLI::App app("", "port-test-server");
    describeFlags(app, unused, unusedTexts);
    return app.help();
}
