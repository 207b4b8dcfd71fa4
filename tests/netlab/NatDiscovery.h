#pragma once

#include <cstdint>
#include <string>

class NetNamespace;

// What coturn's client, turnutils_natdiscovery, finds out about the NATs between a lab host and
// an RFC 5780 STUN server: the behaviours in the words "endpoint-independent",
// "address-dependent" or "address-and-port-dependent", empty where it printed no verdict.
struct NatDiscovery {
    std::string mapping;
    std::string filtering;
    // The reflexive (outside) port of its first answer; 0 without one.
    std::uint16_t mappedPort = 0;
    // All it printed, for the test's message.
    std::string output;

    // Runs it on `host` from `localAddress`:`localPort` towards `serverAddress` (port 3478),
    // padding its requests as a responder that answers no more than it was sent needs.
    static NatDiscovery run(const NetNamespace& host, const std::string& localAddress,
                            std::uint16_t localPort, const std::string& serverAddress);
};
