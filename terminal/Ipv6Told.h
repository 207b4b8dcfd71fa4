#pragma once

#include "TestReport.h"

#include <cstdint>
#include <string>
#include <vector>

// What a user is told of the test over IPv6, the same words in the desktop tool and port-test.

// The one line of a test with no run over IPv6.
std::string noGlobalIpv6Line();
std::string noServerIpv6Line();

// A port's verdict over IPv6: "UDP 5060 is reachable over IPv6".
std::string ipv6PortLine(const PortResult& port);

// A port that failed over IPv4 and passed over IPv6: behind a carrier's NAT, IPv6 is the only
// way in from outside.
std::string ipv6WayInLine(std::uint16_t port);

// The lines of a run over IPv6 beside IPv4: each port's verdict there, each followed, for a port
// that failed over IPv4 and passed over IPv6, by the way-in line.
std::vector<std::string> ipv6Findings(const std::vector<PortResult>& ipv4,
                                      const std::vector<PortResult>& ipv6);
