#pragma once

#include "ScriptedTcpPeer.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A stand-in for the test server on 127.0.0.1 that refuses every connection as the real one
// does: it writes `notice` right after the accept and closes, reading nothing. With `firstPart`,
// the notice goes in two writes: its first `firstPart` bytes, then after a pause the rest, as a
// slow path delivers it.
class RefusingServer {
public:
    explicit RefusingServer(std::string notice, std::size_t firstPart = 0);

    std::uint16_t port() const { return peer_.port(); }
    // Counted before the notice goes: a client that has read it may end, and its test look at
    // the count, before the peer's thread runs again.
    int refusedConnections() const { return peer_.accepted(); }

private:
    ScriptedTcpPeer peer_;
};
