/*
 * Resolves the server's name once and sorts the addresses into one of three cases: none found,
 * this computer, or a remote host. Only a remote host has its routes looked up, per family, using
 * the first address of each.
 */
#include "ServerRoutes.h"

#include "GlobalIpv6.h"
#include "Ipv6Told.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <algorithm>
#include <vector>

using asio::ip::tcp;

namespace {

std::vector<asio::ip::address> addressesOf(const std::string& host, std::uint16_t port) {
    asio::io_context io;
    tcp::resolver resolver(io);
    std::error_code error;
    // numeric_service has the port taken as a number, with no lookup of service names.
    const auto found =
        resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
    std::vector<asio::ip::address> addresses;
    // A failed lookup leaves the list empty, which the caller treats as an unknown name.
    if (!error) {
        for (const auto& entry : found) {
            addresses.push_back(entry.endpoint().address());
        }
    }
    return addresses;
}

// A route, as the routing table has it: nothing is sent.
bool routeTo(const asio::ip::address_v4& server) {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    std::error_code error;
    socket.open(asio::ip::udp::v4(), error);
    if (!error) {
        // Connecting a UDP socket only makes the system choose a route, so an error here means
        // that there is none.
        socket.connect({server, 9}, error);
    }
    return !error;
}

} // namespace

ServerRoutes findServerRoutes(const std::string& host, std::uint16_t port) {
    const auto addresses = addressesOf(host, port);
    const bool onThisComputer = std::ranges::any_of(
        addresses, [](const asio::ip::address& address) { return address.is_loopback(); });
    if (addresses.empty()) {
        return {};
    }
    ServerRoutes routes;
    if (onThisComputer) {
        routes.onThisComputer = true;
        const auto loopback =
            std::ranges::find(addresses, asio::ip::address(asio::ip::address_v6::loopback()));
        if (loopback != addresses.end()) {
            routes.ipv6 = Ipv6Path{.server = {*loopback, port}, .source = loopback->to_v6()};
        }
        return routes;
    }
    const auto v4 = std::ranges::find_if(
        addresses, [](const asio::ip::address& address) { return address.is_v4(); });
    // False both when the name has no IPv4 address and when it has one that no route leads to.
    routes.ipv4 = v4 != addresses.end() && routeTo(v4->to_v4());
    const auto v6 = std::ranges::find_if(
        addresses, [](const asio::ip::address& address) { return address.is_v6(); });
    if (v6 == addresses.end()) {
        // Where neither end has IPv6 it is not in play at all, and the run is told as it always
        // was.
        if (hasGlobalIpv6()) {
            // This computer has global IPv6 but the server's name gave no IPv6 address.
            routes.noIpv6 = noServerIpv6Line();
        }
    } else if (const auto source = globalSourceFor(v6->to_v6())) {
        routes.ipv6 = Ipv6Path{.server = {*v6, port}, .source = *source};
    } else {
        // The reverse case: the server has an IPv6 address, but no global source address was found
        // here for reaching it.
        routes.noIpv6 = noGlobalIpv6Line();
    }
    return routes;
}
