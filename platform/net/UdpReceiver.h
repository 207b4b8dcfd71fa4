#pragma once

#include "GuiHandover.h"
#include "UdpBinding.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

// One bound UDP socket on every local IPv4 address and the thread that receives on it. Each
// datagram of 1 to maxDatagram bytes is delivered on the GUI thread while the receiving thread
// waits; empty and longer datagrams are dropped.
class UdpReceiver {
public:
    using Deliver = std::function<void(std::span<const std::uint8_t>, const UdpBinding&)>;

    // Binds without address sharing, so a held port fails. Throws ESocketError.
    UdpReceiver(std::uint16_t port, std::size_t maxDatagram, Deliver deliver);
    // Stops at once: no delivery starts after this begins, and the port is free when it returns.
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

private:
    void receiveNext();
    void received(const std::error_code& error, std::size_t size);
    void handOver(std::size_t size);

    asio::io_context io_;
    asio::ip::udp::socket socket_;
    asio::ip::udp::endpoint sender_;
    std::vector<std::uint8_t> buffer_; // one byte more than a datagram may have, to see longer ones
    const Deliver deliver_;
    GuiHandover handover_;
    std::atomic<bool> finished_ = false;
    std::thread thread_;
};
