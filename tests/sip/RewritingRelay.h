#pragma once

#include "Descriptor.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// A UDP relay on loopback that rewrites like a SIP ALG without its care: every `from` in a
// client's datagram becomes `to` on its way to the server, Content-Length left as it was; the
// server's answers go back to the client unchanged.
class RewritingRelay {
public:
    RewritingRelay(std::uint16_t serverPort, std::string from, std::string to);
    ~RewritingRelay();

    std::uint16_t port() const { return port_; }

private:
    void relay();

    Descriptor clientSide;
    Descriptor serverSide;
    std::uint16_t port_;
    std::uint16_t serverPort;
    std::string from;
    std::string to;
    std::atomic<bool> stopping{false};
    std::jthread thread;
};
