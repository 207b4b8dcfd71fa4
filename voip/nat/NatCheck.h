#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How the router in front of this computer treats UDP: how long it keeps an idle mapping, whether
// it keeps the port number, how it maps and filters, and whether it hairpins. Measured against an
// RFC 5780 STUN service (one with a second address). Needs no Qt; a run blocks its caller.

struct NatCheckSettings {
    // The STUN service: a name or an address, and its port. RFC 5780 needs a second address and
    // port there; the service names them in its answers.
    std::string stunHost;
    std::uint16_t stunPort = 3478;
    // The local UDP port whose mapping is measured (a phone's 5060 above all); 0 lets the system
    // pick one. `localAddress` binds a chosen address (empty: any).
    std::uint16_t localPort = 5060;
    std::string localAddress;

    bool lifetime = true;
    bool portPreservation = true;
    bool mapping = true;
    bool filtering = true;
    bool hairpinning = true;

    // The lifetime search waits idle times of 1, 2, 3 ... 8, 10, 12, 14, 16, 20, 24 ... times
    // `lifetimeStep`, all at once, each on a fresh mapping, up to `lifetimeBound`: the result is
    // only as fine as that ladder. Seconds in the lab, minutes for users.
    std::chrono::milliseconds lifetimeStep{5000};
    std::chrono::milliseconds lifetimeBound{300000};
    // How long to wait for an answer before a request counts as lost (retried within it).
    std::chrono::milliseconds answerTimeout{2000};

    // The router's own outside address, when something (the router questions) learnt it: a
    // mapped address other than this one means a second NAT further out.
    std::optional<std::string> routerExternalAddress;
};

enum class NatBehaviour { EndpointIndependent, AddressDependent, AddressAndPortDependent };

// Seconds are the idle times the search waited: the mapping was alive after `aliveAfter` and
// gone after `goneAfter`.
struct NatLifetimeRange {
    // No value: it was gone already after the shortest wait.
    std::optional<std::chrono::milliseconds> aliveAfter;
    // No value: it was still alive after the longest wait (`lifetimeBound`).
    std::optional<std::chrono::milliseconds> goneAfter;
    // The keep-alive interval to set: at most half of what was seen to live, in whole seconds;
    // none when that is under a second (or nothing lived).
    std::optional<std::chrono::seconds> keepAlive;
};

struct NatReport {
    // The checks that ran; an empty optional is a check not asked for or one that could not run,
    // and then `couldNotRun` says which and why.
    // A mapping that made one exchange (a request and its answer), then went idle.
    std::optional<NatLifetimeRange> lifetimeOneExchange;
    // A mapping that carried traffic both ways for more than two seconds (Linux calls it a
    // stream and keeps it longer), then went idle.
    std::optional<NatLifetimeRange> lifetimeStream;
    std::optional<bool> portPreserved;
    std::optional<NatBehaviour> mapping;
    std::optional<NatBehaviour> filtering;
    std::optional<bool> hairpinning;

    // What the STUN service saw: the outside address and port of `localPort`.
    std::string mappedAddress;
    std::uint16_t mappedPort = 0;
    std::uint16_t localPort = 0;
    // Set when `routerExternalAddress` was given: whether the mapped address differs from it.
    std::optional<bool> secondNat;

    struct Failure {
        std::string check; // "lifetime", "port preservation", "mapping", "filtering", "hairpinning"
        std::string why;   // plain words, for the user
    };
    std::vector<Failure> couldNotRun;
    bool cancelled = false;
};

// Fraction done (0 to 1) and what is being measured now, in plain words.
using NatProgress = std::function<void(double fraction, const std::string& activity)>;

// Runs the checks `settings` asks for, one after the other, and returns what it saw. Returns
// within a moment of `cancel` turning true (with `cancelled` set and every socket closed).
// `progress` is called on the calling thread; it may be empty.
NatReport runNatCheck(const NatCheckSettings& settings, const std::atomic<bool>& cancel,
                      const NatProgress& progress = {});

// The report in plain words, one finding per line, each with what to do about it.
std::vector<std::string> natReportLines(const NatReport& report);

// "endpoint-independent", "address-dependent", "address-and-port-dependent".
std::string natBehaviourName(NatBehaviour behaviour);
