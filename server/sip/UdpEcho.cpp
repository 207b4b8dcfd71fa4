/*
 * Runs a receive loop on one UDP socket with a single buffer and sender endpoint. Each datagram is
 * judged, answered and counted inside the receive handler, and only then is the next receive
 * started, so the buffer and `from` stay unchanged while they are in use. Call listen() before
 * start(); stop() closes the socket, which ends the loop.
 */
#include "UdpEcho.h"

#include "PeerAddress.h"
#include "SipEchoReply.h"

#include <string>
#include <string_view>

namespace {

// The address as the limits and tokens take it: an IPv4 client on a dual-stack socket is IPv4.
asio::ip::address plainAddress(const asio::ip::udp::endpoint& endpoint) {
    return peerAddress(asio::ip::tcp::endpoint(endpoint.address(), endpoint.port()));
}

} // namespace

UdpEcho::UdpEcho(asio::io_context& context, const SipEchoServices& services)
    : socket(context)
    , services(services) {}

std::error_code UdpEcho::listen(const asio::ip::udp::endpoint& endpoint) {
    std::error_code error;
    socket.open(endpoint.protocol(), error);
    if (!error)
        socket.bind(endpoint, error);
    // Non-blocking mode also covers send_to in arrived(): a full send buffer gives an error there
    // instead of holding up the context.
    if (!error)
        socket.non_blocking(true, error);
    return error;
}

asio::ip::udp::endpoint UdpEcho::localEndpoint() const {
    std::error_code ignored;
    // On a socket that is not open this gives a default endpoint rather than throwing.
    return socket.local_endpoint(ignored);
}

void UdpEcho::start() {
    receive();
}

void UdpEcho::stop() {
    std::error_code ignored;
    socket.close(ignored);
}

void UdpEcho::receive() {
    socket.async_receive_from(asio::buffer(buffer), from,
                              [this](const std::error_code& error, std::size_t size) {
                                  // Closing the socket aborts the pending receive, and returning
                                  // here ends the loop; after any other error it receives again.
                                  if (error == asio::error::operation_aborted)
                                      return;
                                  if (!error)
                                      arrived(size);
                                  receive();
                              });
}

void UdpEcho::arrived(std::size_t size) {
    const auto address = plainAddress(from);
    const std::string_view datagram(reinterpret_cast<const char*>(buffer.data()), size);
    const auto now = AddressTokens::Clock::now();
    const auto reply = replyToDatagram(datagram, {"udp", address, from.port()},
                                       [this, &address, now](std::string_view token) {
                                           return services.tokens.holds(token, address, now);
                                       });
    if (reply.answer.empty()) {
        services.counters.datagram(reply.kind);
        return;
    }
    // The rate counts proven sources only, so forged ones cannot fill its table.
    const auto source =
        sourcePrefixOf(address, services.sourcePrefixV4, services.sourcePrefixV6).network;
    const auto run = services.rate.tryStartRun(source);
    std::string busy;
    if (!run.allowed) {
        // A datagram over the rate counts as rate limited only, not under its reply kind. The wait
        // is rounded up, so 1.2 s is announced as 2 and the client is not told to come back early.
        services.counters.datagramRateLimited();
        busy = busyAnswer(datagram, std::chrono::ceil<std::chrono::seconds>(run.retryAfter),
                          datagram.size());
        if (busy.empty())
            return;
    } else {
        services.counters.datagram(reply.kind);
    }
    std::error_code error;
    socket.send_to(asio::buffer(run.allowed ? reply.answer : busy), from, 0, error);
    if (error)
        services.counters.answerNotSent();
}
