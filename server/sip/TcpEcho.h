#pragma once

#include "AcceptLoop.h"
#include "SipEchoServices.h"

#include <asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>

// The SIP echo on one TCP address: the connection itself proves the address, so every request
// on it is echoed, within the server's connection limits, the echo's rate and the read deadline.
// Runs on one context.
class TcpEcho {
public:
    TcpEcho(asio::io_context& context, const SipEchoServices& services);

    std::error_code listen(const asio::ip::tcp::endpoint& endpoint);
    asio::ip::tcp::endpoint localEndpoint() const;

    void start();
    void stop();

private:
    const SipEchoServices& services;
    AcceptLoop acceptLoop;
};
