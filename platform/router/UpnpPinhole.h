#pragma once

#include "Deadline.h"
#include "Ipv6Firewall.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

// The router's IPv6 firewall as UPnP IGD version 2 controls it (WANIPv6FirewallControl):
// discovery over IPv6 through miniupnpc, then every exchange over bounded HTTP from the global
// address the pinholes are for, the answers read by miniupnpc once they are well-formed.
namespace UpnpPinhole {

// Its firewall's status; nothing when no IGD with an IPv6 firewall answered over IPv6. Ends
// within UpnpIgd's QuestionLimit after discovery, or once `stop` is requested.
std::optional<FirewallAnswer> ask(const std::string& globalAddress, const std::stop_token& stop);
// The same of the IGD whose description is at `descriptionUrl`.
std::optional<FirewallAnswer> askAt(const std::string& descriptionUrl,
                                    const std::string& globalAddress, const Deadline& deadline);

// AddPinhole for UDP `port` to `internalClient` from any host, sent from `source`: the two are
// the same but where a test shows the router's answer to a request from another address.
PinholeOutcome open(const FirewallAnswer& answer, const std::string& source,
                    const std::string& internalClient, std::uint16_t port,
                    std::uint32_t leaseSeconds, const Deadline& deadline);
// UpdatePinhole, and DeletePinhole when `leaseSeconds` is 0.
PinholeOutcome renew(const FirewallAnswer& answer, const PinholeOutcome& opened,
                     std::uint32_t leaseSeconds, const Deadline& deadline);

} // namespace UpnpPinhole
