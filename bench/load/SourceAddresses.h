#pragma once

#include <netinet/in.h>

#include <cstdint>

// Loopback source addresses to spread connections over, so that per-address limits and the
// ephemeral ports of one address never bound the load: 127.1.0.1, 127.1.0.2, ... in turn.
class SourceAddresses {
public:
    static constexpr std::uint32_t Count = 4000;

    explicit SourceAddresses(std::uint32_t first = 0)
        : next_(first % Count) {}

    sockaddr_in next();

private:
    std::uint32_t next_;
};
