#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include <system_error>

// Sends ping datagrams from a UDP socket of the target's address family, opened on first use.
class DatagramSender {
public:
    explicit DatagramSender(const asio::any_io_executor& executor);

    std::error_code sendPing(const asio::ip::udp::endpoint& target);

private:
    std::error_code openFor(const asio::ip::udp& protocol);

    asio::ip::udp::socket socket;
};
