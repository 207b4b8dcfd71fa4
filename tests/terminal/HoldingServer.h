#pragma once

#include "ScriptedTcpPeer.h"

#include <atomic>
#include <cstdint>

// A stand-in for the test server on 127.0.0.1 that reads each connection's requests until their
// end and sends no ping. It closes the first connection then, as the real server does, so the
// client sees a served run; every later one it holds open until it is destroyed, so the client
// cannot tell that those ended.
class HoldingServer {
public:
    HoldingServer();

    std::uint16_t port() const { return peer_.port(); }
    // Counted once their requests have been read.
    int acceptedConnections() const { return served_; }

private:
    std::atomic<int> served_{0};
    ScriptedTcpPeer peer_;
};
