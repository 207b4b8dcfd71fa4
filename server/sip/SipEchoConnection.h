#pragma once

#include "LoopTypes.h"
#include "SipEchoServices.h"
#include "StreamSocket.h"

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <span>
#include <string>

// One TCP connection to the SIP echo: each SIP request on it, framed by its Content-Length, is
// answered with its echo; at the stream's end what is left is echoed as it came. From a trusted
// balancer it first reads the PROXY header, and the client it names is the source. It ends at
// the read deadline counted from the accept, after the most messages a connection may bring, or
// at bytes that are not SIP (with a 400). Its handlers run on its context's thread.
class SipEchoConnection : public std::enable_shared_from_this<SipEchoConnection> {
public:
    SipEchoConnection(StreamSocket socket, const asio::ip::tcp::endpoint& peer,
                      const SipEchoServices& services);
    ~SipEchoConnection();

    SipEchoConnection(const SipEchoConnection&) = delete;
    SipEchoConnection& operator=(const SipEchoConnection&) = delete;

    void start();

private:
    bool fromBalancer() const;
    // Takes a slot and the rate for the source; false when refused, and closed then.
    bool admit();
    void readArrived();
    void waitForBytes();
    // False once the connection is to close.
    bool take(std::span<const std::uint8_t> bytes);
    bool takeProxyHeader();
    bool answerBuffered(bool ended);
    void close();

    StreamSocket socket;
    const SipEchoServices& services;
    LoopTimer deadline;
    asio::ip::tcp::endpoint source;
    std::string buffered;
    std::size_t messages = 0;
    bool awaitingProxyHeader = false;
    bool holdsSlot = false;
    bool closed = false;
};
