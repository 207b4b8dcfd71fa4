/*
 * Declares the options of the NAT check and turns their words into settings. describeNatOptions()
 * binds each option to a field of NatWords, CLI11 fills those fields when it parses, and
 * natSettingsOf() must be called after that. The values stay text until then, so that a bad one
 * can be quoted in a UsageError that names its option and what it accepts.
 */
#include "NatOptions.h"

#include "PortNumber.h"
#include "ServerAddress.h"
#include "UsageError.h"

#include <asio/ip/address.hpp>

#include <charconv>
#include <sstream>

namespace {

constexpr std::uint16_t StunPort = 3478;

// Whole seconds from `low` to `high`.
std::chrono::milliseconds seconds(const std::string& text, const char* flag, long low, long high) {
    long value = 0;
    const auto* end = text.data() + text.size();
    // from_chars takes neither leading spaces nor a plus sign, and stops at the first character
    // that is no digit: "5s" leaves stop short of the end and is refused. A number too large for
    // long comes back as an error status.
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc{} || stop != end || value < low || value > high) {
        throw UsageError("'" + text + "' is not a number of seconds for " + flag + ": give " +
                         std::to_string(low) + " to " + std::to_string(high));
    }
    return std::chrono::seconds(value);
}

// "all" leaves the switches as NatCheckSettings sets them. Any other list first clears all five
// and then sets those it names, so "port,mapping" leaves just these two on. Names must match
// exactly: "port, mapping" is refused for the space, and "all" is not accepted among other names.
// Naming a check twice changes nothing.
void chooseChecks(NatCheckSettings& settings, const std::string& list) {
    if (list == "all") {
        return;
    }
    settings.lifetime = settings.portPreservation = settings.mapping = settings.filtering =
        settings.hairpinning = false;
    std::istringstream names(list);
    for (std::string name; std::getline(names, name, ',');) {
        bool* chosen = name == "lifetime"      ? &settings.lifetime
                       : name == "port"        ? &settings.portPreservation
                       : name == "mapping"     ? &settings.mapping
                       : name == "filtering"   ? &settings.filtering
                       : name == "hairpinning" ? &settings.hairpinning
                                               : nullptr;
        if (!chosen) {
            throw UsageError("'" + name +
                             "' is not a check for --nat-checks: give all, or some of lifetime, "
                             "port, mapping, filtering, hairpinning, with commas between");
        }
        *chosen = true;
    }
}

// The address in inet_ntop's spelling, the one the mapped address is told in, so the two compare.
std::string routerAddressOf(const std::string& text) {
    // With an error code to fill, make_address() does not throw, and the user gets the UsageError
    // below instead of asio's own exception.
    asio::error_code error;
    const auto address = asio::ip::make_address(text, error);
    if (error) {
        throw UsageError("'" + text +
                         "' is not an address for --router-address: give the IPv4 or IPv6 "
                         "address the router's status page shows as its internet address");
    }
    return address.to_string();
}

} // namespace

// CLI11 keeps references to the fields of `words`, so it must outlive the parsing. The defaults in
// the help texts are written by hand and must be changed together with the initial values in
// NatWords.
void describeNatOptions(CLI::App& app, NatWords& words) {
    app.add_flag("--nat", words.nat,
                 "instead of testing ports, measure how the router treats UDP: how long it keeps "
                 "an idle mapping, whether it keeps the port number, how it maps and filters, and "
                 "hairpinning; needs a STUN service with two addresses (RFC 5780); takes minutes");
    app.add_option("--stun", words.stun,
                   "the STUN service for --nat, HOST or HOST:PORT (default: the test server's "
                   "host, port 3478)")
        ->type_name("HOST[:PORT]");
    app.add_option("--nat-port", words.port,
                   "the local UDP port whose mapping --nat measures (default 5060)")
        ->type_name("PORT");
    app.add_option("--nat-checks", words.checks,
                   "which checks --nat makes: all, or some of lifetime, port, mapping, filtering, "
                   "hairpinning, with commas between (default all)")
        ->type_name("LIST");
    app.add_option("--lifetime-step", words.lifetimeStep,
                   "the finest step of the lifetime search, in seconds, 1 to 60 (default 5)")
        ->type_name("SECONDS");
    app.add_option("--lifetime-bound", words.lifetimeBound,
                   "the longest idle time the lifetime search waits, in seconds, 1 to 3600; the "
                   "search takes about this long (default 300)")
        ->type_name("SECONDS");
    app.add_option("--router-address", words.routerAddress,
                   "the internet (WAN) address the router's status page shows; --nat then tells "
                   "whether a second NAT, such as the provider's, stands behind the router")
        ->type_name("ADDR");
}

std::optional<NatCheckSettings> natSettingsOf(const NatWords& words,
                                              const std::string& serverHost) {
    // Without --nat the other words are not even checked, so a bad --lifetime-step alone raises no
    // error here.
    if (!words.nat) {
        return std::nullopt;
    }
    NatCheckSettings settings;
    ServerAddress stun{serverHost, StunPort};
    if (!words.stun.empty()) {
        stun = ServerAddress::parse(words.stun);
        // A name without a colon gave no port, so whatever port parse() filled in is replaced by
        // the STUN one.
        if (words.stun.find(':') == std::string::npos) {
            stun.port = StunPort;
        }
    }
    settings.stunHost = stun.host;
    settings.stunPort = stun.port;
    const auto port = parsePortNumber(words.port);
    if (!port) {
        throw UsageError("'" + words.port + "' is not a port for --nat-port: give 1 to 65535");
    }
    settings.localPort = *port;
    chooseChecks(settings, words.checks);
    // The value turns from seconds into milliseconds on return: "5" becomes 5000 ms.
    settings.lifetimeStep = seconds(words.lifetimeStep, "--lifetime-step", 1, 60);
    settings.lifetimeBound = seconds(words.lifetimeBound, "--lifetime-bound", 1, 3600);
    // Left unset when the option was not given, since an empty text would be refused as an
    // address.
    if (!words.routerAddress.empty()) {
        settings.routerExternalAddress = routerAddressOf(words.routerAddress);
    }
    return settings;
}
