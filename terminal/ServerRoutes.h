#pragma once

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>

// How this computer reaches the test server over IPv6: the server's IPv6 address and this
// computer's global address on the route to it.
struct Ipv6Path {
    asio::ip::tcp::endpoint server;
    asio::ip::address_v6 source;
};

// Which families reach the test server, as looked up before a run.
struct ServerRoutes {
    // Whether IPv4 reaches the server; also true when that cannot be told (the name does not
    // resolve), so the IPv4 run says what went wrong, as it always did.
    bool ipv4 = true;
    std::optional<Ipv6Path> ipv6;
    // Why there is no run over IPv6, in one line; none when nothing is to be said: the server is
    // on this computer, where no router or firewall stands between, its name is unknown, or
    // neither end has IPv6.
    std::optional<std::string> noIpv6;
    // The server is on this computer; `ipv6` then holds its loopback path, if it has one.
    bool onThisComputer = false;
};

// Looks the server up in both families and asks the routing table for each.
ServerRoutes findServerRoutes(const std::string& host, std::uint16_t port);
