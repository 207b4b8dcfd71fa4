#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

// A UDP socket on every local address of one family and one port that waits, in its io_context,
// for a datagram with the PING code. Binds without address sharing, so a port that another socket
// holds is refused, as the desktop tool's listeners refuse it.
class PingListener {
public:
    using Arrived = std::function<void()>;

    // Binds at once; `error` tells why it could not. Nothing is received until listen(). An IPv6
    // listener takes IPv6 only, so it shares its port with the IPv4 one.
    PingListener(asio::io_context& io, const asio::ip::udp& family, std::uint16_t port,
                 std::error_code& error);

    PingListener(const PingListener&) = delete;
    PingListener& operator=(const PingListener&) = delete;

    // Calls `arrived` for the first ping datagram; other datagrams are dropped.
    void listen(Arrived arrived);

private:
    void receiveNext();

    // The server's ping is 4 bytes; room for more shows a longer datagram as what it is.
    static constexpr std::size_t BufferSize = 8192;

    asio::ip::udp::socket socket_;
    asio::ip::udp::endpoint sender_;
    std::array<std::uint8_t, BufferSize> buffer_{};
    Arrived arrived_;
};
