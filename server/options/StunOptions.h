#pragma once

#include <asio/ip/address.hpp>

#include <cstdint>
#include <optional>

// The STUN responder's command line: off unless given an address. RFC 5780's mapping and
// filtering tests need the second address and the alternate port as well.
struct StunOptions {
    std::optional<asio::ip::address> address;
    std::optional<asio::ip::address> secondAddress;
    std::uint16_t port = 3478;
    // 0: no alternate port.
    std::uint16_t alternatePort = 3479;
    // Requests one source (cut to the server's source prefixes) may send, at once and per
    // minute, and all sources together per second; the rest are dropped unanswered.
    unsigned burst = 100;
    unsigned perMinute = 1200;
    unsigned totalPerSecond = 20000;
};
