#pragma once

#include "NatRouter.h"
#include "NetNamespace.h"
#include "RouterDaemons.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A home router between a computer and the internet, over IPv4 (a NatRouter) and IPv6 (routed,
// no NAT, a stateful firewall that lets nothing new in from the WAN but through miniupnpd's
// pinholes), miniupnpd on it with IPv6 pinholes:
//
//   pc  2001:db8:6e::10 (and ::77) ---- eth-lan router eth-wan ---- server 2001:db8:6f::2
//       198.51.100.10                   ::1 / 198.51.100.1          203.0.113.10
class PinholeLab {
public:
    static constexpr const char* PcAddress = "2001:db8:6e::10";
    // A second address of the computer's, as a temporary (privacy) address is.
    static constexpr const char* PcOtherAddress = "2001:db8:6e::77";
    static constexpr const char* RouterLanAddress = "2001:db8:6e::1";
    static constexpr const char* ServerAddress = "2001:db8:6f::2";

    // Throws std::runtime_error when the lab cannot be built or miniupnpd does not get ready.
    explicit PinholeLab(RouterDaemons::Options options);

    const NetNamespace& pc() const { return pc_; }
    // Whether a datagram the server sends to the computer's UDP `port` arrives within `wait`.
    bool arrivesFromTheInternet(std::uint16_t port, std::chrono::milliseconds wait) const;
    // What the router's firewall holds for the pinholes.
    std::string pinholeRules() const;
    // What miniupnpd logged.
    std::string log() const { return daemons_->log(); }

private:
    std::string prefix_;
    NetNamespace pc_;
    NetNamespace router_;
    NetNamespace server_;
    std::optional<NatRouter> nat_;
    std::unique_ptr<RouterDaemons> daemons_;
};
