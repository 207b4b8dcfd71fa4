#pragma once

#include "Descriptor.h"

#include <atomic>
#include <chrono>
#include <cstdint>

// The receive drops the kernel counted so far on the UDP sockets bound to `port`
// (/proc/net/udp's drops column).
std::uint64_t udpDrops(std::uint16_t port);

// Sends four-byte ping datagrams to 127.0.0.1:port.
class PingSender {
public:
    explicit PingSender(std::uint16_t port);
    PingSender(const PingSender&) = delete;
    PingSender& operator=(const PingSender&) = delete;

    // Sends `count` datagrams back to back.
    void burst(int count);
    // Sends for `duration`, never more than `window` ahead of `handled`; returns the number sent.
    std::uint64_t paced(std::chrono::duration<double> duration, std::uint64_t window,
                        const std::atomic<std::uint64_t>& handled);

private:
    void sendOne();

    Descriptor socket_;
};
