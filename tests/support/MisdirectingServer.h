#pragma once

#include "FullAcceptQueue.h"
#include "ScriptedTcpPeer.h"

#include <cstdint>
#include <functional>
#include <optional>

// A stand-in for the test server on 127.0.0.1 that reads the ping requests of one connection until
// its end and answers each with a ping datagram to 127.0.0.1, but on the port that `redirect`
// makes of the requested one. With Handshake::FirstDropped its system drops the client's first
// handshake, as a busy server's does, so the connection is made a second later, at the client's
// next try.
class MisdirectingServer {
public:
    using Redirect = std::function<std::uint16_t(std::int32_t requestedPort)>;
    enum class Handshake { Completed, FirstDropped };

    explicit MisdirectingServer(Redirect redirect, Handshake handshake = Handshake::Completed);

    std::uint16_t port() const { return peer_.port(); }

private:
    std::optional<FullAcceptQueue> held_; // the listener, for FirstDropped
    ScriptedTcpPeer peer_;
};
