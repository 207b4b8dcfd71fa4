#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <mutex>
#include <system_error>

// Sends the ping datagrams of every connection, from one UDP socket per address family, opened on
// the first send to that family and kept: a socket per connection cost an open, a registration
// with the reactor and a close for each. Safe from any thread: once open, a send only reads the
// socket, which stays open as long as the sender does.
class DatagramSender {
public:
    explicit DatagramSender(asio::io_context& context);

    std::error_code sendPing(const asio::ip::udp::endpoint& target);

private:
    // A socket that failed to open (out of descriptors, say) is tried again on the next send.
    struct FamilySocket {
        explicit FamilySocket(asio::io_context& context);

        asio::ip::udp::socket socket;
        std::once_flag opened;
    };

    FamilySocket v4;
    FamilySocket v6;
};
