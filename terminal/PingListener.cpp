#include "PingListener.h"

#include "PingProtocol.h"

#include <span>

using asio::ip::udp;

PingListener::PingListener(asio::io_context& io, const udp& family, std::uint16_t port,
                           std::error_code& error)
    : socket_(io) {
    socket_.open(family, error);
    if (!error && family == udp::v6()) {
        socket_.set_option(asio::ip::v6_only(true), error);
    }
    if (!error) {
        socket_.bind(udp::endpoint(family, port), error);
    }
}

void PingListener::listen(Arrived arrived) {
    arrived_ = std::move(arrived);
    receiveNext();
}

void PingListener::receiveNext() {
    socket_.async_receive_from(
        asio::buffer(buffer_), sender_, [this](const std::error_code& error, std::size_t size) {
            // This socket sends nothing, so no ICMP error of its own comes back: an error is the
            // close at the end of the run, or a socket that can no longer receive.
            if (error) {
                return;
            }
            const std::span<const std::uint8_t> datagram(buffer_.data(), size);
            if (datagram.size() >= PingRequestSize && ReadPingCode(datagram) == PingCode) {
                arrived_();
                return;
            }
            receiveNext();
        });
}
