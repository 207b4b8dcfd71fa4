#include "Ipv6Told.h"

#include <algorithm>

namespace {

std::string udp(std::uint16_t port) {
    return "UDP " + std::to_string(port);
}

} // namespace

std::string noGlobalIpv6Line() {
    return "IPv6 was not tested: this computer has no global IPv6 address.";
}

std::string noServerIpv6Line() {
    return "IPv6 was not tested: the test server has no IPv6 address.";
}

std::string ipv6PortLine(const PortResult& port) {
    switch (port.verdict) {
    case PortVerdict::Passed:
        return udp(port.port) + " is reachable over IPv6";
    case PortVerdict::Failed:
        return udp(port.port) +
               " is not reachable over IPv6: the router's IPv6 firewall or this computer's "
               "drops it";
    case PortVerdict::BusyHere:
    case PortVerdict::NotTested:
        break;
    }
    return udp(port.port) + " was not tested over IPv6" +
           (port.reason.empty() ? std::string() : ": " + port.reason);
}

std::string ipv6WayInLine(std::uint16_t port) {
    return "IPv6 is your way in: " + udp(port) +
           " cannot be reached over IPv4 here, but it is reachable over IPv6.";
}

std::vector<std::string> ipv6Findings(const std::vector<PortResult>& ipv4,
                                      const std::vector<PortResult>& ipv6) {
    std::vector<std::string> lines;
    for (const PortResult& port : ipv6) {
        lines.push_back(ipv6PortLine(port));
        const bool failedOverIpv4 = std::ranges::any_of(ipv4, [&port](const PortResult& other) {
            return other.port == port.port && other.verdict == PortVerdict::Failed;
        });
        if (failedOverIpv4 && port.verdict == PortVerdict::Passed) {
            lines.push_back(ipv6WayInLine(port.port));
        }
    }
    return lines;
}
