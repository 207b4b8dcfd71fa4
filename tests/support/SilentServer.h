#pragma once

#include "ScriptedTcpPeer.h"

#include <cstdint>

// A stand-in for the test server on 127.0.0.1 that accepts every connection and then neither reads
// from it nor closes it, until it is destroyed.
class SilentServer {
public:
    SilentServer();

    std::uint16_t port() const { return peer_.port(); }
    int acceptedConnections() const { return peer_.accepted(); }

private:
    ScriptedTcpPeer peer_;
};
