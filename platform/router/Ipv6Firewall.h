#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

// What the home router said about its IPv6 firewall when it was asked, as it said it.
struct FirewallAnswer {
    // NotGlobal: the address asked about is no global unicast IPv6 address; NotOnThisComputer:
    // this computer does not hold it. Nothing was asked then: a pinhole is opened only for the
    // very address the test reached the internet from, asked for from that address.
    enum class Protocol { None, NotGlobal, NotOnThisComputer, UpnpIgd, Pcp };

    Protocol protocol = Protocol::None;
    // The address the pinholes are for, and every question is sent from.
    std::string globalAddress;
    // UPnP IGD: the IPv6 firewall service's control URL and its type. PCP: the server's address
    // (the IPv6 default router), "%interface" after a link-local one.
    std::string router;
    std::string serviceType;
    // UPnP IGD only, as GetFirewallStatus told: nothing when it did not.
    std::optional<bool> firewallEnabled;
    std::optional<bool> inboundPinholeAllowed;
};

// How a request to open, renew or close a pinhole ended.
struct PinholeOutcome {
    enum class Kind {
        Opened,          // leaseSeconds (as the router granted it), pinhole (to renew or close it)
        Closed,          // the router removed it
        NotAuthorized,   // the router lets no one, or not this computer, open it (UPnP 606, PCP 2)
        AddressMismatch, // the router saw the request come from another address than the one the
                         // pinhole is for (PCP 12): a temporary or private source was used
        NotGlobal,       // the address is no global IPv6 address: nothing was asked
        NotOnThisComputer, // this computer does not hold the address: nothing was asked
        NoSuchPinhole,     // the router holds no such pinhole (any more)
        NoResources,       // the router has no room for another (UPnP 701/728, PCP 8)
        NoAnswer,          // the router did not answer, or its answer could not be read
        Failed,            // any other refusal: code and the router's or the library's words
    };

    // What the router needs to renew or close a pinhole it opened: the IGD's UniqueID, or the PCP
    // mapping's nonce (a request with another nonce is refused).
    struct Pinhole {
        std::string uniqueId;
        std::array<std::uint8_t, 12> nonce{};
    };

    Kind kind = Kind::NoAnswer;
    std::uint32_t leaseSeconds = 0;
    std::uint16_t port = 0;
    Pinhole pinhole;
    int code = 0;
    std::string detail;
};

// Asks the router on this computer's IPv6 way out about its firewall: UPnP IGD version 2's
// WANIPv6FirewallControl, found over IPv6, and PCP on the IPv6 default router where no IGD
// answers. Every question goes over IPv6 from `globalAddress` (bound as the source: a router
// refuses a pinhole asked for from another, temporary or private address). The router's own word
// on whether a pinhole passes packets is never asked: miniupnpd's nftables build says "no" for
// pinholes that work; the next run over IPv6 tells. Blocks for a few seconds at most, less once
// `stop` is requested: call it off the GUI thread.
FirewallAnswer askIpv6Firewall(const std::string& globalAddress, const std::stop_token& stop = {});

// Asks the router that gave `answer` to let UDP `port` in to answer.globalAddress from anywhere
// for `leaseSeconds`. Blocks like askIpv6Firewall().
PinholeOutcome openPinhole(const FirewallAnswer& answer, std::uint16_t port,
                           std::uint32_t leaseSeconds, const std::stop_token& stop = {});
// Renews a pinhole `opened` by openPinhole() for `leaseSeconds` more; closes it with 0.
PinholeOutcome renewPinhole(const FirewallAnswer& answer, const PinholeOutcome& opened,
                            std::uint32_t leaseSeconds, const std::stop_token& stop = {});
PinholeOutcome closePinhole(const FirewallAnswer& answer, const PinholeOutcome& opened,
                            const std::stop_token& stop = {});
