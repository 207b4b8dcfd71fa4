#pragma once

#include <asio/ip/udp.hpp>

#include <array>
#include <cstddef>
#include <optional>

// The responder's sockets, by index: bit 0 set is the alternate port, bit 1 the second address.
// RFC 5780 needs all four to answer CHANGE-REQUEST; without a second address (or an alternate
// port) those places are empty and only plain Binding requests are answered in full.
struct StunPlaces {
    static constexpr std::size_t AlternatePort = 1;
    static constexpr std::size_t SecondAddress = 2;

    std::array<std::optional<asio::ip::udp::endpoint>, 4> at;

    // The place an answer leaves from when a request that arrived at `arrivedOn` asks to change
    // the address and/or the port.
    static std::size_t changed(std::size_t arrivedOn, bool address, bool port) {
        return arrivedOn ^ (address ? SecondAddress : 0) ^ (port ? AlternatePort : 0);
    }
};
