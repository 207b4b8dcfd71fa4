#include "DatagramSender.h"

#include "PingProtocol.h"

#include <asio/buffer.hpp>

DatagramSender::DatagramSender(const asio::any_io_executor& executor)
    : socket(executor) {}

std::error_code DatagramSender::sendPing(const asio::ip::udp::endpoint& target) {
    if (const auto error = openFor(target.protocol())) {
        return error;
    }
    static const auto ping = EncodePingRequest(PingCode);
    std::error_code error;
    socket.send_to(asio::buffer(ping), target, 0, error);
    return error;
}

std::error_code DatagramSender::openFor(const asio::ip::udp& protocol) {
    std::error_code error;
    if (!socket.is_open()) {
        socket.open(protocol, error);
    }
    return error;
}
