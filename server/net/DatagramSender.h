#pragma once

#include "PortClients.h"

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <cstdint>
#include <span>
#include <system_error>

// Sends the ping datagrams of one worker's connections, from one UDP socket per address family,
// kept open: a socket per connection cost an open, a registration with the reactor and a close
// for each. Both are opened at the start, so a server whose connections have taken every other
// descriptor can still ping. On Linux each call's pings leave from one source port, and a
// client's next call's from another, picked by the system at random. Used from its worker's
// thread only.
class DatagramSender {
public:
    explicit DatagramSender(asio::io_context& context);

    // One ping to each of `ports` at `address`, in one system call where the system has one for
    // that; returns how many were sent (the others failed).
    std::size_t sendPings(const asio::ip::address& address, std::span<const std::uint16_t> ports);

private:
    struct Family {
        explicit Family(asio::io_context& context)
            : socket(context) {}

        asio::ip::udp::socket socket;
        PortClients clients;
    };

    // A socket that failed to open (no IPv6 on the host, say) is tried again on the next send.
    Family& openFor(const asio::ip::address& address, std::error_code& error);

    Family v4;
    Family v6;
};
