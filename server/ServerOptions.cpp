/*
 * Turns command-line arguments into server options, or into a message about the first argument
 * that is wrong. parseCommandLine() handles the flags itself and looks up options that take a
 * value in a table of setters; a setter checks its text, stores the result in the options and
 * reports whether it was accepted. The listening address and the thread count get their defaults
 * after the last argument, once it is known whether they were given.
 */
#include "ServerOptions.h"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <thread>

namespace {

constexpr std::uint16_t DefaultPort = 8585;

struct Range {
    unsigned long long low;
    unsigned long long high;
};

// Accepts text only when all of it is a decimal number from low to high, both included. from_chars
// stops at the first character it can't use, so "80x" leaves stop short of end, and a number too
// large for the type sets status.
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
    // The last colon splits host from port, so [::1]:0 gives the host [::1] and the port 0 despite
    // the colons inside the address.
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

unsigned defaultThreads() {
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1, and
    // 64 cores become 16.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

using Setter = std::function<bool(ServerOptions&, const std::string&)>;

// The range is checked before the cast, so its limits must fit in Field. When the text is refused,
// the field keeps its value.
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

const std::map<std::string, Setter>& valueOptions() {
    constexpr auto many = std::numeric_limits<unsigned>::max();
    // Built on the first call and shared by later ones, so the iterators from find() and end() in
    // parseCommandLine() belong to the same map.
    static const std::map<std::string, Setter> options{
        {"--listen", addListen},
        {"--max-requests", number(&ServerOptions::maxRequestsPerConnection, {1, 1000})},
        {"--read-deadline-ms", milliseconds(&ServerOptions::readDeadline, {1, 3'600'000})},
        {"--max-connections", number(&ServerOptions::maxConnections, {1, many})},
        {"--max-connections-per-source",
         number(&ServerOptions::maxConnectionsPerSource, {1, many})},
        {"--runs-per-minute", number(&ServerOptions::runsPerMinute, {1, 60'000})},
        {"--burst", number(&ServerOptions::burst, {1, 1'000'000})},
        {"--repeat", number(&ServerOptions::repeat, {1, 100})},
        {"--repeat-gap-ms", milliseconds(&ServerOptions::repeatGap, {1, 10'000})},
        {"--threads", number(&ServerOptions::threads, {1, 256})},
        {"--source-prefix-v4", number(&ServerOptions::sourcePrefixV4, {1, 32})},
        {"--source-prefix-v6", number(&ServerOptions::sourcePrefixV6, {1, 128})},
    };
    return options;
}

CommandLine failure(std::string message) {
    CommandLine result;
    result.error = std::move(message);
    return result;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only the first equals sign splits: --burst=5 becomes --burst and 5. An empty value, as
        // in --burst=, still counts as given, and the setter refuses it.
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // Flags match only without a value, so --quiet=1 ends as an unknown option. Parsing goes
        // on after --help, and a later mistake still returns a failure.
        if (!value && (name == "--help" || name == "-h")) {
            result.action = CommandLine::Action::ShowHelp;
        } else if (!value && name == "--version") {
            result.action = CommandLine::Action::ShowVersion;
        } else if (!value && name == "--quiet") {
            result.options.quiet = true;
        } else if (const auto option = valueOptions().find(name); option != valueOptions().end()) {
            if (!value && i + 1 == arguments.size()) {
                return failure("option " + name + " needs a value");
            }
            // Without an equals sign the next argument is the value, whatever it looks like, and
            // ++i skips it: --burst --quiet fails with '--quiet' as the invalid value.
            const std::string text = value ? *value : arguments[++i];
            if (!option->second(result.options, text)) {
                return failure("invalid value '" + text + "' for " + name);
            }
        } else {
            return failure("unknown option '" + arguments[i] + "'");
        }
    }
    // An address from --listen replaces the default instead of adding to it.
    if (result.options.listen.empty()) {
        result.options.listen.emplace_back(asio::ip::address_v4::any(), DefaultPort);
    }
    // --threads takes 1 to 256, so 0 here means that it was not given.
    if (result.options.threads == 0) {
        result.options.threads = defaultThreads();
    }
    return result;
}

// Port 8585 and the limit of 16 threads are typed out here and must follow DefaultPort and
// defaultThreads() when those change.
std::string usageText() {
    return R"(Usage: port-test-server [options]

Reads 4-byte ping requests (little-endian UDP port numbers) from TCP connections and answers each
with one UDP ping datagram sent to that port at the connecting address, and at no other address.

Options:
  --listen ADDR:PORT                TCP address to listen on, repeatable; IPv6 in brackets,
                                    e.g. [::]:8585; port 0 picks a free port (default 0.0.0.0:8585)
  --max-requests N                  requests served per connection; more close it (default 4)
  --read-deadline-ms MS             time a connection has to reach end-of-stream (default 5000)
  --max-connections N               connections open at once, in all (default 1024)
  --max-connections-per-source N    connections open at once from one address (default 8)
  --runs-per-minute N               test runs one address may start per minute (default 30)
  --burst N                         test runs one address may start at once (default 10)
  --repeat N                        send each ping datagram N times, for lossy links (default 1)
  --repeat-gap-ms MS                gap between repeated datagrams (default 100)
  --threads N                       worker threads (default: one per core, at most 16)
  --quiet                           no log line per connection
  --help                            show this text
  --version                         show the version
)";
}
