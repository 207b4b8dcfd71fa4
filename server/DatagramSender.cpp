/*
 * Sends each ping through the socket of its target's address family and returns open and send
 * failures as error codes.
 */
#include "DatagramSender.h"

#include "PingProtocol.h"

#include <asio/buffer.hpp>

DatagramSender::FamilySocket::FamilySocket(asio::io_context& context)
    : socket(context) {}

DatagramSender::DatagramSender(asio::io_context& context)
    : v4(context)
    , v6(context) {}

std::error_code DatagramSender::sendPing(const asio::ip::udp::endpoint& target) {
    // The address's form decides: an IPv4-mapped IPv6 target would go to v6.
    auto& family = target.address().is_v4() ? v4 : v6;
    try {
        // A throw leaves the flag unset, so a failed open is retried.
        std::call_once(family.opened,
                       [&family, &target] { family.socket.open(target.protocol()); });
    } catch (const std::system_error& failure) {
        return failure.code();
    }
    // Encoded on the first send that gets here and only read afterwards.
    static const auto ping = EncodePingRequest(PingCode);
    std::error_code error;
    family.socket.send_to(asio::buffer(ping), target, 0, error);
    return error;
}
