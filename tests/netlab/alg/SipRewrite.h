#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a router's SIP helper does to one SIP message that passes its NAT, modelled on the Linux
// kernel's nf_nat_sip: an address:port is rewritten only where it is the one the connection came
// from (the LAN host's, on the way out; the router's public one, on the way back), in the
// Request-URI, the topmost Via (with its received= and rport= on the way back), every Contact,
// From and To, and in an offer's SDP (o=, c=, and the m= ports it maps anew) when its media
// address is the LAN host's. Content-Length follows the body, unless the helper is a broken one.
namespace sipalg {

struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
};

// One connection through the NAT: the LAN host's end and the router's public end for it.
struct Mapping {
    Endpoint inside;
    Endpoint outside;
};

enum class Direction { Out, Back };

struct Behaviour {
    bool fixContentLength = true;
    // Where an m= port is mapped to: the port plus this, as a router whose media mapping does
    // not keep ports.
    std::uint16_t mediaPortShift = 1000;
    // On the way back, also replaces the public address wherever it stands as text, body too,
    // as careless helpers do.
    bool blindOnTheWayBack = false;
};

// The message as the helper lets it through, or nothing when it drops it (an SDP it cannot read).
// A message that is not SIP passes unchanged. `transport` is "UDP" or "TCP": only a Via of the
// carrying transport is the connection's.
std::optional<std::string> rewrite(std::string_view message, const Mapping& mapping,
                                   Direction direction, std::string_view transport,
                                   const Behaviour& behaviour);

} // namespace sipalg
