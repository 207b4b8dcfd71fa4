#include "HostRoutes.h"

#include "LabCommand.h"

#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// The words `ip route` may put before a route's destination.
const std::set<std::string> RouteTypes{"unicast", "local",       "broadcast", "multicast",
                                       "throw",   "unreachable", "prohibit",  "blackhole",
                                       "nat",     "anycast"};

// The destination of one line of `ip -4 route show table all`; empty for the default route.
std::string destinationOf(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (RouteTypes.contains(word))
        words >> word;
    return word == "default" ? std::string() : word;
}

} // namespace

void RefuseNetworksRoutedOnTheHost(const std::vector<Ipv4Prefix>& networks) {
    std::istringstream routes(RunLabCommand({"ip", "-4", "route", "show", "table", "all"}));
    for (std::string line; std::getline(routes, line);) {
        const std::string destination = destinationOf(line);
        if (destination.empty())
            continue;
        const Ipv4Prefix routed(destination);
        for (const Ipv4Prefix& network : networks)
            if (routed.overlaps(network))
                throw std::runtime_error("the lab would use " + network.text() +
                                         ", which the host already routes: " + line);
    }
}
