#pragma once

#include "Deadline.h"
#include "HttpUrl.h"

#include <optional>
#include <string>

// An IGD's WAN connection service (WANIPConnection or WANPPPConnection) or its IPv6 firewall
// control (WANIPv6FirewallControl), as its description names it.
struct IgdService {
    HttpUrl control;
    std::string type;
};

// Fetches the description at `url` (bounded in bytes and by `deadline`) and finds the service in
// it with miniupnpc's description parser, once the description is known to be well-formed XML.
// Nothing when no whole description came, it names no such service, or its control URL is on
// another host than the description: a device is taken only on the host it was asked on.
std::optional<IgdService> findIgdService(const std::string& url, const Deadline& deadline);
// The same for the IPv6 firewall control of the description at `url` (an IPv6 host), fetched
// from `source`.
std::optional<IgdService> findIpv6FirewallService(const std::string& url, const std::string& source,
                                                  const Deadline& deadline);
