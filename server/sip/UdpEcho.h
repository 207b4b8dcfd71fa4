#pragma once

#include "SipEchoServices.h"
#include "SipWire.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <system_error>

// The SIP echo on one UDP address. A datagram is answered only when it carries a token valid for
// its source address and that source is within its rate, with no more bytes than it brought; so
// a forged source gets nothing, and a proven one no more than it sent. Runs on one context.
class UdpEcho {
public:
    UdpEcho(asio::io_context& context, const SipEchoServices& services);

    std::error_code listen(const asio::ip::udp::endpoint& endpoint);
    asio::ip::udp::endpoint localEndpoint() const;

    void start();
    void stop();

private:
    void receive();
    void arrived(std::size_t size);

    asio::ip::udp::socket socket;
    const SipEchoServices& services;
    // One byte more than a message may have, to tell one that is too large.
    std::array<std::uint8_t, MaxSipMessageSize + 1> buffer{};
    asio::ip::udp::endpoint from;
};
