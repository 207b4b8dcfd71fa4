#pragma once

#include <string>

// The way from this computer toward a host on the internet: the address it leaves from and the
// router it goes through, each empty when not known.
struct OutgoingRoute {
    std::string localAddress;
    std::string gateway;
    // The host is this computer or on a link of its own: no router stands in between.
    bool direct = false;
};

// Toward `peer`, an IPv4 address in dotted form; nothing is known when it is empty or not an
// address. Sends nothing.
OutgoingRoute outgoingRouteToward(const std::string& peer);
