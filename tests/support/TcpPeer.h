#pragma once

#include "Descriptor.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A TCP client on loopback that can pick its source address, write bytes in chosen segments and
// watch what the server does with the connection.
class TcpPeer {
public:
    // Connects from `source` (port chosen by the system) to `server`:`port`. Throws
    // std::system_error when the connection cannot be made.
    TcpPeer(std::uint16_t port, const std::string& source = "127.0.0.1",
            const std::string& server = "127.0.0.1");

    // One send with Nagle's algorithm off, so each call leaves as a segment of its own. False when
    // the connection is broken.
    bool send(std::span<const std::uint8_t> bytes);
    // Half-close: the server reads end-of-stream.
    void finish();

    enum class End { EndOfStream, Reset, StillOpen };
    struct Reading {
        std::vector<std::uint8_t> bytes;
        End end;
    };
    // Reads until the server closes the connection or `timeout` passes.
    Reading readToEnd(std::chrono::milliseconds timeout);

    // For watching many peers at once (poll, epoll); the peer keeps owning it.
    int descriptor() const { return fd.get(); }

private:
    Descriptor fd;
};
