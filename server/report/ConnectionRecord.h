#pragma once

#include "CloseReason.h"

#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <optional>
#include <string>

// What one connection did, for its log line.
struct ConnectionRecord {
    asio::ip::tcp::endpoint peer;
    // The trusted balancer the connection came through, when it did.
    std::optional<asio::ip::tcp::endpoint> balancer;
    std::size_t requests = 0;
    std::size_t invalidPorts = 0;
    std::size_t datagramsSent = 0;
    std::size_t sendErrors = 0;
    std::size_t droppedBytes = 0;
    CloseReason reason = CloseReason::EndOfStream;
    std::string detail;
};
