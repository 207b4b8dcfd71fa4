#include "OutgoingRoute.h"

#include "RouteTable.h"

#include <asio/ip/address_v4.hpp>
#include <asio/ip/udp.hpp>

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

namespace {

// Any port does: connecting a datagram socket only picks the route and the source address.
constexpr unsigned short AnyPort = 9;

std::string localAddressToward(const asio::ip::address_v4& peer) {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    std::error_code error;
    socket.open(asio::ip::udp::v4(), error);
    if (!error)
        socket.connect({peer, AnyPort}, error);
    if (error)
        return {};
    const auto local = socket.local_endpoint(error);
    return error ? std::string() : local.address().to_string();
}

std::string gatewayAddressToward(const asio::ip::address_v4& peer) {
    // The calling thread's own namespace: /proc/net is the main thread's.
    std::ifstream file("/proc/thread-self/net/route");
    std::stringstream table;
    table << file.rdbuf();
    const auto gateway = gatewayToward(table.str(), htonl(peer.to_uint()));
    return gateway ? asio::ip::address_v4(ntohl(*gateway)).to_string() : std::string();
}

} // namespace

OutgoingRoute outgoingRouteToward(const std::string& peer) {
    std::error_code error;
    const auto address = asio::ip::make_address_v4(peer, error);
    if (peer.empty() || error)
        return {};
    OutgoingRoute route{localAddressToward(address), gatewayAddressToward(address)};
    // Loopback and local addresses are in a table of their own, which the route table leaves out.
    route.direct = address.is_loopback() || route.localAddress == peer || route.gateway.empty();
    return route;
}
