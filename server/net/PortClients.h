#pragma once

#include <asio/ip/address.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

// The addresses a socket's current source port has sent pings to. A router tracks a failed run's
// pings to itself by the server's address and port and the client's own address, so a port may
// serve many clients, each once: a client it has pinged before must be sent its next run from
// another port. Bounded, so a port that has served this many clients is given up as well.
class PortClients {
public:
    static constexpr std::size_t Capacity = 64;

    // Records `address` and says true when the current port has not pinged it and has room for
    // one more; false when the port must be given up before pinging it.
    bool admit(const asio::ip::address& address);
    // A fresh port, which has pinged nobody but `address`.
    void startOver(const asio::ip::address& address);

private:
    // A digest of the address stands for it: two addresses that share one only cost a fresh port
    // more, and a scan of digests is cheap enough for every run.
    static std::uint64_t digestOf(const asio::ip::address& address);

    std::array<std::uint64_t, Capacity> pinged{};
    std::size_t count = 0;
};
